/*
 * Holds up to kTableSize remembered devices, keyed by upper-case MAC text, plus the global
 * settings, and moves both between memory and config.ini through IniFile. LoadConfig must run
 * first: it fixes the path that SaveConfig writes to and the status that LoadNotice reports.
 * SaveConfig rereads the file and overwrites only its own keys, so everything else in it survives.
 * Lookups by MAC copy a remembered entry into the fixed byte fields of a device or station record.
 * Public methods take mutex_; FindSlot and Append rely on the caller already holding it.
 */
#include "config_store.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstring>

namespace zentrivo {

namespace {

const QString kGlobal = QStringLiteral("GLOBAL");

// Slot 3 lives in section "Device3"; slots run from 0 to deviceCount-1.
QString DeviceSection(int slot) {
    return QStringLiteral("Device") + QString::number(slot);
}

QString Quoted(const QString& text) {
    return u'"' + text + u'"';
}

// The store's own rule on top of the profile reader: a text that still begins with a quote
// loses its first and its last character.
QString Unquote(const QString& text) {
    if (!text.startsWith(u'"')) {
        return text;
    }
    // Example: "ab" with its quotes becomes ab, and a lone quote gives an empty text; a text that
    // does not begin with a quote comes back unchanged even if it ends with one.
    return text.size() <= 2 ? QString() : text.mid(1, text.size() - 2);
}

// Length of the longest prefix of utf8 that is at most limit bytes and ends on a character
// boundary (continuation bytes are 10xxxxxx).
size_t CutAtCharacter(const QByteArray& utf8, size_t limit) {
    // With "aé" (bytes 61 C3 A9) and limit 2, cut starts at 2, byte 2 is A9, a continuation byte,
    // so cut drops to 1 and only "a" is kept. When cut equals the size, the whole text fits and
    // the loop is skipped.
    size_t cut = std::min(limit, static_cast<size_t>(utf8.size()));
    while (cut > 0 && cut < static_cast<size_t>(utf8.size()) &&
           (static_cast<unsigned char>(utf8.at(static_cast<qsizetype>(cut))) & 0xC0) == 0x80) {
        --cut;
    }
    return cut;
}

}  // namespace

QString MacText(const uint8_t mac[6]) {
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                             mac[4], mac[5])
        .toUpper();
}

void CopyTextToField(const QString& text, char* field, size_t fieldSize, bool terminated) {
    // Zeroing first leaves every byte past the text at zero; with terminated the limit is
    // fieldSize - 1, so a 16-byte field takes at most 15 bytes and its last byte stays the
    // terminator, while without it the text may fill all bytes.
    std::memset(field, 0, fieldSize);
    // This check must come before fieldSize - 1 below, which would wrap around for a zero size.
    if (fieldSize == 0) {
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    const size_t length = CutAtCharacter(utf8, terminated ? fieldSize - 1 : fieldSize);
    std::memcpy(field, utf8.constData(), length);
}

void ConfigStore::LoadConfig() {
    const QString path = QDir::current().absoluteFilePath(QString::fromLatin1(kFileName));
    std::lock_guard lock(mutex_);
    configPath_ = path;
    fileExisted_ = false;
    IniFile ini;
    // On any other status, loadStatus_ is kept for LoadNotice and configPath_ stays set, so a
    // later SaveConfig still creates the file when it was kMissing.
    loadStatus_ = ini.Load(path);
    if (loadStatus_ != IniFile::LoadStatus::kLoaded) {
        return;  // start values stand: nothing remembered, the close button asks
    }
    fileExisted_ = true;
    // The fallback 1 applies only when the file exists without the key; with no file the member
    // keeps its start value 0.
    notAskAgain_ = ini.ReadInt(kGlobal, QStringLiteral("notAskAgain"), 1);
    isClosed_ = ini.ReadInt(kGlobal, QStringLiteral("isClosed"), 0);
    networkName_ = Unquote(ini.ReadString(kGlobal, QStringLiteral("NetWorkName"), QString()));
    language_ = ini.ReadString(kGlobal, QStringLiteral("Language"), QString());
    // Out-of-range counts are clamped, e.g. 50 gives 32 and -3 gives 0; slots past the count are
    // not read.
    deviceCount_ = std::clamp(ini.ReadInt(kGlobal, QStringLiteral("deviceNum"), 0), 0, kTableSize);
    for (int i = 0; i < deviceCount_; ++i) {
        const QString section = DeviceSection(i);
        DeviceEntry& entry = deviceTable_[static_cast<size_t>(i)];
        entry.name = Unquote(ini.ReadString(section, QStringLiteral("Name"), QString()));
        entry.password = Unquote(ini.ReadString(section, QStringLiteral("PSW"), QString()));
        entry.macText = Unquote(ini.ReadString(section, QStringLiteral("MAC"), QString()));
        entry.verified = ini.ReadInt(section, QStringLiteral("OK"), 0);
    }
}

ConfigStore::SaveResult ConfigStore::SaveConfig() {
    std::lock_guard lock(mutex_);
    if (configPath_.isEmpty()) {
        return SaveResult::kNoPlace;  // LoadConfig never ran: there is no place for the file yet
    }
    IniFile ini;
    // Keep every byte we do not write ourselves; a file that exists but cannot be read (or is
    // refused) is left alone rather than replaced by what little we know.
    const IniFile::LoadStatus status = ini.Load(configPath_);
    // kMissing is accepted: the empty IniFile then receives every key below, and Save creates the
    // file.
    if (status != IniFile::LoadStatus::kLoaded && status != IniFile::LoadStatus::kMissing) {
        return status == IniFile::LoadStatus::kTooLarge ? SaveResult::kTooLarge
                                                        : SaveResult::kRefused;
    }
    ini.WriteString(kGlobal, QStringLiteral("NetWorkName"), Quoted(networkName_));
    ini.WriteString(kGlobal, QStringLiteral("deviceNum"), QString::number(deviceCount_));
    ini.WriteString(kGlobal, QStringLiteral("notAskAgain"), QString::number(notAskAgain_));
    ini.WriteString(kGlobal, QStringLiteral("isClosed"), QString::number(isClosed_));
    // An empty language_ writes no key, but a Language line already in the file stays as it is.
    if (!language_.isEmpty()) {
        ini.WriteString(kGlobal, QStringLiteral("Language"), language_);
    }
    // Only slots below deviceCount_ are written. A higher section already in the file, say Device5
    // with deviceNum now 3, stays in the bytes, but the next LoadConfig ignores it.
    for (int i = 0; i < deviceCount_; ++i) {
        const QString section = DeviceSection(i);
        const DeviceEntry& entry = deviceTable_[static_cast<size_t>(i)];
        ini.WriteString(section, QStringLiteral("Name"), Quoted(entry.name));
        ini.WriteString(section, QStringLiteral("PSW"), Quoted(entry.password));
        ini.WriteString(section, QStringLiteral("MAC"), Quoted(entry.macText));
        ini.WriteString(section, QStringLiteral("OK"), QString::number(entry.verified));
    }
    // This matches the limit IniFile::Load refuses beyond, so the next start never finds a file
    // written here too large.
    if (ini.Serialize().size() > IniFile::kMaxFileSize) {
        return SaveResult::kTooLarge;
    }
    return ini.Save(configPath_) ? SaveResult::kSaved : SaveResult::kNotWritten;
}

// kSaved and kNoPlace give an empty text.
QString ConfigStore::SaveNotice(SaveResult result) {
    switch (result) {
        case SaveResult::kTooLarge:
            return QCoreApplication::translate("zentrivo::ConfigStore",
                                               "config.ini 将超过 1 MiB，本次设置未保存。");
        case SaveResult::kRefused:
            return QCoreApplication::translate(
                "zentrivo::ConfigStore", "config.ini 无法读取或不是普通文件，本次设置未保存。");
        case SaveResult::kNotWritten:
            return QCoreApplication::translate("zentrivo::ConfigStore",
                                               "无法写入 config.ini，本次设置未保存。");
        case SaveResult::kSaved:
        case SaveResult::kNoPlace:
            break;
    }
    return {};
}

QString ConfigStore::LoadNotice() const {
    std::lock_guard lock(mutex_);
    switch (loadStatus_) {
        case IniFile::LoadStatus::kLink:
            return QCoreApplication::translate(
                "zentrivo::ConfigStore", "config.ini 是符号链接，已拒绝使用，设置将不会保存。");
        case IniFile::LoadStatus::kNotRegular:
            return QCoreApplication::translate(
                "zentrivo::ConfigStore", "config.ini 不是普通文件，已拒绝使用，设置将不会保存。");
        case IniFile::LoadStatus::kTooLarge:
            return QCoreApplication::translate(
                "zentrivo::ConfigStore",
                "config.ini 过大（超过 1 MiB），已拒绝使用，设置将不会保存。");
        case IniFile::LoadStatus::kUnreadable:
            return QCoreApplication::translate("zentrivo::ConfigStore",
                                               "无法读取 config.ini，设置将不会保存。");
        case IniFile::LoadStatus::kLoaded:
        case IniFile::LoadStatus::kMissing:
            break;
    }
    return {};
}

// Linear, case-sensitive search over the used slots; the first match wins. Entries stored in
// MacText form match the upper-case text MacText builds.
int ConfigStore::FindSlot(const QString& macText) const {
    for (int i = 0; i < deviceCount_; ++i) {
        if (deviceTable_[static_cast<size_t>(i)].macText == macText) {
            return i;
        }
    }
    return -1;
}

// Returns 1 and fills the record and *name when the MAC is remembered; returns 0 and leaves both
// untouched otherwise. selected keeps only the low byte of verified, e.g. 257 becomes 1.
int ConfigStore::FillDevFromStore(DeviceInfo* record, QString* name) const {
    std::lock_guard lock(mutex_);
    const int slot = FindSlot(MacText(record->mac));
    if (slot < 0) {
        return 0;
    }
    const DeviceEntry& entry = deviceTable_[static_cast<size_t>(slot)];
    CopyTextToField(entry.name, record->devName, sizeof record->devName, true);
    CopyTextToField(entry.password, record->devPassword, sizeof record->devPassword, false);
    record->selected = static_cast<uint8_t>(entry.verified & 0xFF);
    *name = entry.name;
    return 1;
}

int ConfigStore::FillStaFromStore(BrcmStation* station, QString* name) const {
    std::lock_guard lock(mutex_);
    const int slot = FindSlot(MacText(station->mac));
    if (slot < 0) {
        return 0;
    }
    const DeviceEntry& entry = deviceTable_[static_cast<size_t>(slot)];
    CopyTextToField(entry.name, station->devName, sizeof station->devName, true);
    // Only the first 19 bytes of the password field are written; the page has cleared the rest.
    char password[19];
    // CopyTextToField zeroes the local buffer first, so a short password is followed by zeros
    // within those 19 bytes.
    CopyTextToField(entry.password, password, sizeof password, false);
    std::memcpy(station->password, password, sizeof password);
    station->flag = static_cast<uint8_t>(entry.verified & 0xFF);
    *name = entry.name;
    return 1;
}

int ConfigStore::GetStoredName(const uint8_t mac[6], QString* name) const {
    std::lock_guard lock(mutex_);
    const int slot = FindSlot(MacText(mac));
    if (slot < 0) {
        return 0;
    }
    *name = deviceTable_[static_cast<size_t>(slot)].name;
    return 1;
}

int ConfigStore::IsNameStored(const QString& name) const {
    std::lock_guard lock(mutex_);
    for (int i = 0; i < deviceCount_; ++i) {
        if (deviceTable_[static_cast<size_t>(i)].name == name) {
            return 1;
        }
    }
    return 0;
}

// When kTableSize slots are used, nothing is written and false is returned, so a new MAC never
// overwrites an existing slot.
bool ConfigStore::Append(const DeviceEntry& entry) {
    if (deviceCount_ >= kTableSize) {
        return false;
    }
    deviceTable_[static_cast<size_t>(deviceCount_)] = entry;
    ++deviceCount_;
    return true;
}

// For a known MAC, the whole entry is replaced, including password and verified.
bool ConfigStore::StoreDevice(const DeviceEntry& entry) {
    std::lock_guard lock(mutex_);
    const int slot = FindSlot(entry.macText);
    if (slot < 0) {
        return Append(entry);
    }
    deviceTable_[static_cast<size_t>(slot)] = entry;
    return true;
}

// For a known MAC, only the name changes and the stored password and verified stay. A new MAC is
// appended with the whole entry.
bool ConfigStore::StoreDeviceName(const DeviceEntry& entry) {
    std::lock_guard lock(mutex_);
    const int slot = FindSlot(entry.macText);
    if (slot < 0) {
        return Append(entry);
    }
    DeviceEntry& stored = deviceTable_[static_cast<size_t>(slot)];
    stored.name = entry.name;
    stored.macText = entry.macText;
    return true;
}

int ConfigStore::DeviceCount() const {
    std::lock_guard lock(mutex_);
    return deviceCount_;
}

// A slot outside 0..DeviceCount()-1 yields a default entry: empty texts and verified 0.
DeviceEntry ConfigStore::Device(int slot) const {
    std::lock_guard lock(mutex_);
    if (slot < 0 || slot >= deviceCount_) {
        return {};
    }
    return deviceTable_[static_cast<size_t>(slot)];
}

// Empty unless LoadConfig actually loaded a file; for a missing or refused file the path is still
// kept for SaveConfig but not reported here.
QString ConfigStore::configPath() const {
    std::lock_guard lock(mutex_);
    return fileExisted_ ? configPath_ : QString();
}

QString ConfigStore::networkName() const {
    std::lock_guard lock(mutex_);
    return networkName_;
}

void ConfigStore::setNetworkName(const QString& name) {
    std::lock_guard lock(mutex_);
    networkName_ = name;
}

int ConfigStore::notAskAgain() const {
    std::lock_guard lock(mutex_);
    return notAskAgain_;
}

void ConfigStore::setNotAskAgain(int value) {
    std::lock_guard lock(mutex_);
    notAskAgain_ = value;
}

int ConfigStore::isClosed() const {
    std::lock_guard lock(mutex_);
    return isClosed_;
}

void ConfigStore::setIsClosed(int value) {
    std::lock_guard lock(mutex_);
    isClosed_ = value;
}

QString ConfigStore::language() const {
    std::lock_guard lock(mutex_);
    return language_;
}

void ConfigStore::setLanguage(const QString& language) {
    std::lock_guard lock(mutex_);
    language_ = language;
}

}  // namespace zentrivo
