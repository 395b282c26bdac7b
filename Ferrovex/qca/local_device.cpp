/*
 * Finds the local device by a VS_SW_VER query to the local-management address and turns its
 * confirm into a DeviceInfo. QueryLocalDevice searches adapters through FindAdapter.
 * ParseVersionReply copies the MAC, device-ID and version text, then names the chip class from a
 * table or by firmware-text rules. GetLocalDevInfo zeroes the caller's record, runs the query and
 * derives the device password from the MAC.
 */
#include "qca/local_device.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "keys/keys.h"
#include "link/domain_tables.h"

namespace fvx::qca {
namespace {

void SetClass(DeviceInfo& out, const char* chipClass) {
    // strncpy copies at most size - 1 bytes, so the class stays terminated when the record was
    // zeroed first.
    std::strncpy(out.chipClass, chipClass, sizeof out.chipClass - 1);
}

bool VersionContains(const DeviceInfo& out, std::string_view text) {
    // strnlen keeps the search inside the field even when the version fills it with no terminator.
    const std::string_view version(out.fwVersion, strnlen(out.fwVersion, sizeof out.fwVersion));
    return version.find(text) != std::string_view::npos;
}

// The class rules: the chip class, and the device-ID rewrite of the 0x20 family.
bool ApplyClassRules(DeviceInfo& out, ClassVariant variant) {
    const bool local = variant == ClassVariant::Local;
    // The device-ID is the confirm's one byte.
    const auto byId = LookUp<const char*>(kQcaChipClasses, static_cast<std::uint8_t>(out.deviceId));
    // A table hit ends the rules; only IDs absent from the table reach the switch, and unknown
    // ones fail the parse.
    if (byId) {
        SetClass(out, *byId);
        return true;
    }
    switch (out.deviceId) {
        case 0x30: SetClass(out, local ? "1200A" : "1000A"); return true;
        // 0x20 is split by firmware text. Locally, "7450" rewrites the ID to 0x22 as 600A;
        // remotely, "QCA7450" rewrites it to 6. E.g. a local version containing "7420-1.1" stays
        // 0x20 as 500A.
        case 0x20:
            if (local) {
                if (VersionContains(out, "7450")) {
                    SetClass(out, "600A");
                    out.deviceId = 0x22;
                } else if (VersionContains(out, "7420-1.0") || VersionContains(out, "7420-1.1")) {
                    SetClass(out, "500A");
                } else {
                    SetClass(out, "600B");
                }
            } else if (VersionContains(out, "QCA7450")) {
                SetClass(out, "600A");
                out.deviceId = 6;
            } else {
                SetClass(out, "500A");
            }
            return true;
        default: return false;
    }
}

bool IsBroadcast(const std::uint8_t* mac) {
    return std::all_of(mac, mac + 6, [](std::uint8_t b) { return b == 0xFF; });
}

// One VS_SW_VER exchange with the local-management address on an open adapter.
bool AskVersion(Session& s, Port* port, const Mac& host, RxBuffer& rx, std::size_t& length) {
    TxBuffer tx;
    const std::size_t n = BuildSwVerRequest(kLocalManagementAddress, host, tx, false);
    // A search's probes are not recorded: only what the search found is.
    return VsExchange(s, port, tx, n, kLocalVersionTimeout, rx, length, {.record = false})
        .confirmed();
}

}  // namespace

bool ParseVersionReply(Frame frame, DeviceInfo& out, ClassVariant variant) {
    if (!IsConfirm(frame, VS_SW_VER | 1)) return false;
    // A confirm must carry at least its fixed fields; the version text may be cut short.
    if (frame.size() < offsetof(VsSwVerCnf, version)) return false;
    // The local variant takes its MAC from the confirm's source. A remote record keeps the
    // caller's MAC and is marked answered unless that MAC is broadcast.
    if (variant == ClassVariant::Local) {
        std::copy_n(frame.begin() + offsetof(VsHeader, source), 6, out.mac);
    } else if (!IsBroadcast(out.mac)) {
        out.answered = 1;
    }
    out.deviceId = frame[offsetof(VsSwVerCnf, deviceId)];
    const auto version = frame.subspan(offsetof(VsSwVerCnf, version));
    std::memset(out.fwVersion, 0, sizeof out.fwVersion);
    // The field is zeroed and then filled with at most its size, so shorter text is zero-padded.
    std::copy_n(version.begin(), std::min(version.size(), sizeof out.fwVersion), out.fwVersion);
    return ApplyClassRules(out, variant);
}

Found QueryLocalDevice(Session& s, DeviceInfo& out) {
    RxBuffer rx{};
    std::size_t length = 0;
    const auto answers = [&](Port& port, const Mac& host) {
        // Each probe starts from a zeroed buffer, so a parse never sees bytes left from an earlier
        // adapter's reply.
        rx.fill(0);
        return AskVersion(s, &port, host, rx, length);
    };
    const auto parses = [&] {
        return ParseVersionReply(Frame(rx.data(), length), out, ClassVariant::Local);
    };
    Found found = FindAdapter(
        s, [&](Port& port, const Mac& host) { return answers(port, host) && parses(); }, answers);
    // A Searched outcome stands only when the reply now in rx parses; otherwise it becomes
    // NoAnswer.
    if (found == Found::Searched && !parses())
        found = Found::NoAnswer;
    if (Answered(found))
        RecordLocalDevice(MacAt(out.mac), VS_SW_VER);
    else
        RecordNoLocalDevice(kLocalManagementAddress, VS_SW_VER);
    return found;
}

int GetLocalDevInfo(Session& s, DeviceInfo* out) {
    UseHandle use(s);
    if (out == nullptr) return 0;
    // The record is zeroed before the query, so the fields the query does not set stay zero.
    std::memset(out, 0, sizeof *out);
    if (!Answered(QueryLocalDevice(s, *out))) return 0;
    MakeDevPassword(out->mac, out->devPassword);
    return 1;
}

// Marks the device answered and selected and returns 1; a null device gives 0.
unsigned char CheckTestS(DeviceInfo* device) {
    if (device == nullptr) return 0;
    device->answered = 1;
    device->selected = 1;
    return 1;
}

}  // namespace fvx::qca
