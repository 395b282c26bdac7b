/*
 * Fills a DeviceList with the stations of the local device's network. GetRmtDevInfo holds the
 * adapter, reads the local device and sends one VS_NW_INFO request in the layout NwInfoVariantFor
 * picks from its device-ID. ParseNetworkInfo turns the confirm into list entries through
 * ParseStations. GetRmtDevDescription then asks each listed station for its version with
 * QueryRemoteVersion. Every exchange needs the session to hold an adapter; without one, the
 * queries return false and leave the list as it was.
 */
#include "qca/remote.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "link/bytes.h"
#include "link/outcome.h"
#include "qca/local_device.h"

namespace fvx::qca {
namespace {

// Head and Station are one layout's header and per-station record. The header's count byte says
// how many fixed-size records follow it.
template <typename Station, typename Head, typename ReadRates>
bool ParseStations(Frame frame, DeviceList& list, ReadRates readRates) {
    if (frame.size() < sizeof(Head))
        return false;
    // The count is noted as reported before it is cut. A count of 40 is noted as 40, but only
    // FERROVEX_MAX_STATIONS records are read.
    NoteStationsReported(frame[offsetof(Head, count)]);
    const std::size_t count =
        std::min<std::size_t>(frame[offsetof(Head, count)], FERROVEX_MAX_STATIONS);
    // A frame too short for the kept records returns false before list.count or any entry changes,
    // so the list is never half-filled.
    if (frame.size() < sizeof(Head) + count * sizeof(Station))
        return false;
    list.count = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto record = frame.subspan(sizeof(Head) + i * sizeof(Station), sizeof(Station));
        DeviceInfo& entry = list.devices[i];
        std::copy_n(record.begin() + offsetof(Station, mac), 6, entry.mac);
        // Each parsed station starts unanswered, before any version exchange with it.
        entry.answered = 0;
        readRates(record, entry);
    }
    return true;
}

}  // namespace

bool ParseNetworkInfo(Frame frame, DeviceList& list) {
    if (!IsConfirm(frame, VS_NW_INFO | 1))
        return false;
    // The mmv 0 layout keeps one-byte rates; any other layout keeps 16-bit little-endian rates.
    if (frame[offsetof(VsHeader, mmv)] == 0) {
        return ParseStations<NwInfoStation0, VsNwInfoCnf0>(frame, list, [](Frame r, DeviceInfo& e) {
            e.txRate = r[offsetof(NwInfoStation0, txRate)];
            e.rxRate = r[offsetof(NwInfoStation0, rxRate)];
        });
    }
    return ParseStations<NwInfoStation1, VsNwInfoCnf1>(frame, list, [](Frame r, DeviceInfo& e) {
        e.txRate = ReadLe16(r, offsetof(NwInfoStation1, txRate));
        e.rxRate = ReadLe16(r, offsetof(NwInfoStation1, rxRate));
    });
}

bool QueryNetworkInfo(Session& s, DeviceList& list, const DeviceInfo& local,
                      NwInfoVariant variant) {
    if (!s.held)
        return false;
    TxBuffer tx;
    const std::size_t n = BuildNwInfoRequest(MacAt(local.mac), s.host, tx, variant);
    RxBuffer rx{};
    std::size_t length = 0;
    // The list changes only when the exchange confirmed and the confirm parses.
    return VsExchange(s, tx, n, kNetworkInfoTimeout, rx, length).confirmed() &&
           ParseNetworkInfo(Frame(rx.data(), length), list);
}

bool QueryRemoteVersion(Session& s, const Mac& station, DeviceList& list, std::size_t index,
                        bool longForm) {
    // The index is checked because it addresses list.devices directly.
    if (!s.held || index >= FERROVEX_MAX_STATIONS)
        return false;
    TxBuffer tx;
    const std::size_t n = BuildSwVerRequest(station, s.host, tx, longForm);
    RxBuffer rx{};
    std::size_t length = 0;
    return VsExchange(s, tx, n, kRemoteVersionTimeout, rx, length).confirmed() &&
           ParseVersionReply(Frame(rx.data(), length), list.devices[index], ClassVariant::Remote);
}

bool TakeRemoteVersion(Frame confirm, DeviceInfo& station) {
    // The frame must be long enough to hold the status byte, and that byte must be 0, before the
    // version is parsed.
    return confirm.size() > offsetof(VsSwVerCnf, status) &&
           confirm[offsetof(VsSwVerCnf, status)] == 0 &&
           ParseVersionReply(confirm, station, ClassVariant::Remote);
}

int GetRmtDevDescription(Session& s, DeviceList* list) {
    if (list == nullptr)
        return 1;
    DeviceInfo local{};
    // The result is not checked. On failure local stays zeroed, and device-ID 0 gives the short
    // form.
    GetLocalDevInfo(s, &local);
    const bool longForm = UsesLongForm(local.deviceId);
    const std::size_t count = std::min<std::size_t>(list->count, FERROVEX_MAX_STATIONS);
    // One station failing does not stop the others, and the call returns 1 regardless.
    for (std::size_t i = 0; i < count; ++i)
        QueryRemoteVersion(s, MacAt(list->devices[i].mac), *list, i, longForm);
    return 1;
}

int GetRmtDevInfo(Session& s, DeviceList* out) {
    DeviceInfo local{};
    // The list is cleared before the device query, so a -1 return still leaves it zeroed.
    if (out != nullptr)
        std::memset(out, 0, sizeof *out);
    UseHandle use(s);
    if (GetLocalDevInfo(s, &local) != 1)
        return -1;
    if (out == nullptr)
        return 0;
    // A failed query leaves count at 0, so the version loop asks nobody, yet the call still
    // returns 1.
    QueryNetworkInfo(s, *out, local, NwInfoVariantFor(local.deviceId));
    GetRmtDevDescription(s, out);
    // An entry carrying the local device's own address is marked unanswered.
    for (std::size_t i = 0; i < out->count; ++i) {
        if (std::equal(local.mac, local.mac + 6, out->devices[i].mac))
            out->devices[i].answered = 0;
    }
    return 1;
}

}  // namespace fvx::qca
