#include "network/link_map.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "brcm/discovery.h"
#include "brcm/station.h"
#include "network/family.h"
#include "qca/local_device.h"
#include "qca/remote.h"

namespace fvx::network {
namespace {

// One device's own view: each device it lists and the rate at which it sends to it.
using View = std::vector<std::pair<Mac, std::uint16_t>>;

// How the stations of this network are asked for their views.
struct Asking {
    qca::NwInfoVariant variant = qca::NwInfoVariant::Mmv1Short;
    brcm::Nid nid{};
};

// The NID a network-information confirm carries in its network part.
brcm::Nid NidOf(Frame frame) {
    brcm::Nid nid{};
    const bool mmv0 = frame[offsetof(qca::VsHeader, mmv)] == 0;
    const std::size_t at = mmv0 ? offsetof(qca::VsNwInfoCnf0, network) + 1
                                : offsetof(qca::VsNwInfoCnf1, network) + 2;
    if (frame.size() >= at + nid.size())
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(at), nid.size(), nid.begin());
    return nid;
}

// A Qualcomm-family device asked at its own address lists the members it hears, with its
// transmit rate to each.
std::optional<View> QualcommView(Session& s, const Mac& device, Asking& asking,
                                 bool takeNid = false) {
    if (!s.held)
        return std::nullopt;
    TxBuffer tx;
    SendFrame(s.held.get(), tx, qca::BuildNwInfoRequest(device, s.host, tx, asking.variant));
    RxBuffer rx{};
    std::size_t length = 0;
    DeviceList list{};
    if (!WaitReply(s, s.held.get(), rx, length, qca::ConfirmOf(tx), qca::kNetworkInfoTimeout) ||
        !qca::ParseNetworkInfo(Frame(rx.data(), length), list))
        return std::nullopt;
    if (takeNid)
        asking.nid = NidOf(Frame(rx.data(), length));
    View view;
    for (std::size_t i = 0; i < list.count; ++i) {
        // A copy: the packed record's field may not be bound by reference.
        const std::uint16_t rate = list.devices[i].txRate;
        view.emplace_back(MacAt(list.devices[i].mac), rate);
    }
    return view;
}

std::optional<View> BroadcomView(Session& s, const Mac& device, const Asking& asking) {
    brcm::NwStat table;
    if (!brcm::NetworkStatusExchange(s, device, 1, asking.nid, table))
        return std::nullopt;
    View view;
    for (std::size_t i = 0; i < table.count; ++i) {
        const auto& station = table.stations[i];
        view.emplace_back(station.mac,
                          brcm::BrcmRateToMbit(brcm::RateOfWord(station.txWord)));
    }
    return view;
}

class MapBuilder {
public:
    explicit MapBuilder(LinkMap& out) : out_(out) {
        std::fill_n(&out_.rates[0][0], FERROVEX_MAP_MAX_DEVICES * FERROVEX_MAP_MAX_DEVICES,
                    FERROVEX_RATE_UNKNOWN);
    }

    std::size_t add(const Mac& mac, std::uint8_t family) {
        if (const auto known = indexOf(mac))
            return *known;
        if (out_.count >= FERROVEX_MAP_MAX_DEVICES)
            return FERROVEX_MAP_MAX_DEVICES;
        LinkMapDevice& device = out_.devices[out_.count];
        std::copy(mac.begin(), mac.end(), device.mac);
        device.family = family;
        device.local = out_.count == 0 ? 1 : 0;
        return out_.count++;
    }

    // The row of the device at index: its own rates to the devices of the map. Devices its
    // view lists that the local device does not are not on the map.
    void fill(std::size_t index, const View& view) {
        out_.devices[index].answered = 1;
        for (const auto& [mac, rate] : view) {
            const auto to = indexOf(mac);
            if (to && *to != index)
                out_.rates[index][*to] = rate;
        }
    }

    LinkMapDevice& device(std::size_t index) { return out_.devices[index]; }
    std::size_t count() const { return out_.count; }

private:
    std::optional<std::size_t> indexOf(const Mac& mac) const {
        for (std::size_t i = 0; i < out_.count; ++i) {
            if (std::equal(mac.begin(), mac.end(), out_.devices[i].mac))
                return i;
        }
        return std::nullopt;
    }
    LinkMap& out_;
};

// The local device's own view, which also says who the stations are. nullopt with no
// local device; an empty optional view when it did not list its network.
std::optional<std::optional<View>> LocalView(Session& s, unsigned char family, Mac& localMac,
                                             Asking& asking) {
    if (family == kQualcomm) {
        DeviceInfo local{};
        if (qca::GetLocalDevInfo(s, &local) != 1)
            return std::nullopt;
        localMac = MacAt(local.mac);
        asking.variant = qca::NwInfoVariantFor(local.deviceId);
        return QualcommView(s, localMac, asking, true);
    }
    BrcmDevInfo local{};
    if (brcm::BrcmDiscovery(s, &local, brcm::kLocalMode, nullptr) != 1)
        return std::nullopt;
    localMac = MacAt(local.mac);
    if (!brcm::ReadNid(s, asking.nid))
        return std::optional<View>{};
    return BroadcomView(s, localMac, asking);
}

}  // namespace

int GetLinkMap(Session& s, LinkMap* out) {
    UseHandle use(s);
    if (out == nullptr)
        return 0;
    std::memset(out, 0, sizeof *out);
    const unsigned char family = GetPLCType(s);
    if (family != kQualcomm && family != kBroadcom)
        return -1;
    MapBuilder map(*out);
    Mac localMac{};
    Asking asking;
    const auto local = LocalView(s, family, localMac, asking);
    if (!local)
        return -1;
    map.add(localMac, family);
    if (!*local)
        return 0;
    for (const auto& [mac, rate] : **local)
        map.add(mac, FERROVEX_FAMILY_UNKNOWN);
    map.fill(0, **local);
    // The stations' own listings count their neighbours; the call reports the local device's.
    const int localReported = StationsReported();

    for (std::size_t i = 1; i < map.count(); ++i) {
        const Mac mac = MacAt(map.device(i).mac);
        const int stationFamily = RemoteFamilyProbe(s, mac);
        std::optional<View> view;
        if (stationFamily == kQualcomm)
            view = QualcommView(s, mac, asking);
        if (stationFamily == kBroadcom)
            view = BroadcomView(s, mac, asking);
        if (stationFamily == kQualcomm || stationFamily == kBroadcom)
            map.device(i).family = static_cast<std::uint8_t>(stationFamily);
        if (view)
            map.fill(i, *view);
    }
    NoteStationsReported(localReported);
    return 1;
}

}  // namespace fvx::network
