// What Zentrivo remembers about devices (display name, typed device password, whether the
// password was confirmed) and three global settings, kept in "config.ini" in the current
// directory. The table and settings are shared by the user-interface thread and the page
// workers, so every operation takes the store's own lock.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <mutex>

#include "ferrovex.h"
#include "ini_file.h"

namespace zentrivo {

struct DeviceEntry {
    QString name;
    QString password;  // as the user typed it, never with a "Not:" prefix
    QString macText;   // MacText form
    int verified = 0;  // 1 when the adapter confirmed the password
};

// "%02x:%02x:%02x:%02x:%02x:%02x" turned to upper case: 02:AB:CD:EF:01:23.
QString MacText(const uint8_t mac[6]);

// Copies text as UTF-8 into a zeroed byte field of fieldSize bytes. With terminated, room for a
// terminating zero is kept. The text is cut at a character boundary, never mid-character.
void CopyTextToField(const QString& text, char* field, size_t fieldSize, bool terminated);

class ConfigStore {
public:
    static constexpr int kTableSize = 32;
    static constexpr const char* kFileName = "config.ini";

    // Reads config.ini from the current directory if it exists. The path is remembered either
    // way: when no file existed, the first save creates it there. A file that is a symbolic
    // link, not a regular file, too large or unreadable is refused: the store starts with its
    // start values and LoadNotice() says why.
    void LoadConfig();
    enum class SaveResult {
        kSaved,
        kNoPlace,    // LoadConfig never ran
        kRefused,    // the file there cannot be read, or is no regular file: left alone
        kTooLarge,   // the file would exceed what LoadConfig accepts: not written
        kNotWritten  // writing failed
    };
    // Writes the globals and slots 0..deviceCount-1; every other byte of the file is kept. A
    // file that cannot be read is never replaced by what little the store knows, a link is
    // never written through, and a file the next start would refuse as too large is not
    // written at all (what it holds now stays readable).
    SaveResult SaveConfig();
    // What the user is told about a save that did not happen; empty when there is nothing to
    // tell.
    static QString SaveNotice(SaveResult result);
    // What the user should be told about the file LoadConfig found, or an empty text.
    QString LoadNotice() const;

    int FillDevFromStore(DeviceInfo* record, QString* name) const;
    int FillStaFromStore(BrcmStation* station, QString* name) const;
    int GetStoredName(const uint8_t mac[6], QString* name) const;
    int IsNameStored(const QString& name) const;
    // Both return false when the MAC is new and the table is full: the device is not
    // remembered and every other remembered device stays.
    bool StoreDevice(const DeviceEntry& entry);
    bool StoreDeviceName(const DeviceEntry& entry);

    int DeviceCount() const;
    DeviceEntry Device(int slot) const;

    QString configPath() const;
    QString networkName() const;
    void setNetworkName(const QString& name);
    int notAskAgain() const;
    void setNotAskAgain(int value);
    int isClosed() const;
    void setIsClosed(int value);
    // The language the user chose in the tray menu ("zh" or "en"); empty while the locale
    // decides. Written only once chosen, so older files load and stay as they were.
    QString language() const;
    void setLanguage(const QString& language);

private:
    // Slot holding macText below deviceCount, or -1. Caller holds the lock.
    int FindSlot(const QString& macText) const;
    bool Append(const DeviceEntry& entry);

    mutable std::mutex mutex_;
    std::array<DeviceEntry, kTableSize> deviceTable_{};
    int deviceCount_ = 0;
    QString configPath_;
    bool fileExisted_ = false;
    IniFile::LoadStatus loadStatus_ = IniFile::LoadStatus::kMissing;
    QString networkName_;
    int notAskAgain_ = 0;
    int isClosed_ = 0;
    QString language_;
};

}  // namespace zentrivo
