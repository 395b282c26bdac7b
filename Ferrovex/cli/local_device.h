// Finding the local device, whichever its chip family, and saying what went wrong when it
// cannot be found or read.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/output.h"
#include "ferrovex.h"

namespace fvx::cli {

enum Family : int { kNoFamily = 0, kQualcomm = 1, kBroadcom = 2 };

// "Qualcomm family", "Broadcom family"
const char* FamilyName(int family);
// "Qualcomm-family", "Broadcom-family": the family before a noun.
const char* FamilyAdjective(int family);
// "qca", "brcm": the family as the JSON documents name it.
const char* FamilyKey(int family);

// The library's call bracket for the length of one command: the adapter found by the first
// query serves every later one. Before it opens, the interface the library searches is settled
// (the one chosen, else the one where a local device answers). Another program that holds the
// library's lock, or an interface that cannot be used, makes the bracket fail.
class LibraryBracket {
public:
    LibraryBracket();
    ~LibraryBracket();
    LibraryBracket(const LibraryBracket&) = delete;
    LibraryBracket& operator=(const LibraryBracket&) = delete;

    bool open() const { return open_; }
    // Reports why the latest bracket could not be opened (another program's turn, no right to
    // use the adapters, an interface that cannot be used or that must be chosen) and returns
    // the exit status.
    static int Busy();
    // What Busy reports, for a caller that words its own line.
    static std::string RefusalText();

private:
    bool open_ = false;
};

// The local device as the family probe and that family's own queries describe it.
struct LocalDevice {
    Family family = kNoFamily;
    DeviceInfo qca{};           // Qualcomm family
    BrcmDevInfo brcm{};         // Broadcom family: the discovery result
    BrcmStaInfo brcmStation{};  // Broadcom family: its station information
};

// The local device's family from its first answer (0: none, or two devices answered); the
// library keeps the family and the adapter for the rest of the command's bracket, so every
// later call starts at once.
int FindLocalFamily();

// Why a search may have found nothing although an adapter is there: this process may not
// capture. The first adapter (loopback aside) that refused a capture for want of rights, ""
// when none refused, nothing when the adapters could not be listed at all.
std::optional<std::string> AdapterRefusingCapture();

// Whether this process may not use the adapters at all: it neither captures itself nor may
// the capture helper do it for it (records::NoCaptureRightText says what to do).
bool MayNotCapture();

// The devices that the latest call saw answering as the local device together.
std::vector<std::string> TwoLocalDevices();
// What to tell the user when the latest call saw two devices answering as the local device
// (naming them and what to do); empty when it did not.
std::string TwoLocalDevicesText();

// Runs the family probe and the family's description of the local device. On failure it has
// reported why and returns the exit status; on success kDone.
int FindLocalDevice(LocalDevice& out);

// The start of every command on the local device: opens the library bracket, finds the local
// device and runs command(local) with the bracket still open. A failure of either step is
// reported and its exit status returned.
template <class Command>
int WithLocalDevice(Command command) {
    LibraryBracket bracket;
    if (!bracket.open())
        return LibraryBracket::Busy();
    LocalDevice local;
    if (const int status = FindLocalDevice(local); status != kDone)
        return status;
    return command(local);
}

// FindLocalDevice for a command that only a Qualcomm-family local device can carry out
// (`what` names it); a Broadcom-family local device is reported as unable to (exit 1).
int FindQualcommLocalDevice(LocalDevice& out, const std::string& what);

// The status of an export's result: 1 done; -1 no local device; anything else the device
// refused or did not confirm, reported with `failure`.
int StatusOf(int result, const std::string& failure);

// Reports that the family probe found nothing: two devices answering as the local device
// (exit 1, naming both); without the right to capture that says nothing about the network
// (exit 1); else no local device answered (exit 2). `extra` goes
// into the JSON document of the second case.
int NoLocalDevice(const nlohmann::json& extra = nlohmann::json::object());

// The Broadcom chip key (bytes 3 and 4 of the station information) and firmware "a.b.c".
int BrcmChipKey(const BrcmStaInfo& info);
int BrcmChipCode(const BrcmStaInfo& info);
std::string BrcmFirmwareText(const BrcmStaInfo& info);

}  // namespace fvx::cli
