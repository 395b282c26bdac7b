// The device operations a scripted link drives, as the exports call them: each runs one or
// two calls in the order the desktop program makes them (a list first, then what uses it).
// Every call goes through Harness::call, which checks that the call left the use counter
// where it found it and no adapter open but the one the session still holds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "brcm/add_device.h"
#include "brcm/discovery.h"
#include "brcm/settings.h"
#include "brcm/station.h"
#include "link/session.h"
#include "network/family.h"
#include "network/local_network.h"
#include "network/network_status.h"
#include "qca/add_device.h"
#include "qca/local_device.h"
#include "qca/network_name.h"
#include "qca/pib.h"
#include "qca/qos.h"
#include "qca/remote.h"
#include "qca/reset.h"
#include "qca/standby.h"

namespace fuzz {

// Passwords and names of the recorded scenario, so recorded scripts reach the paths behind a
// matching device.
inline constexpr const char* kQcaStationPassword = "QCAS-TATI-ONON-EAAA";
inline constexpr const char* kBrcmStationPassword = "BRCM-STAT-IONO-NEAA";
inline constexpr const char* kNetworkName = "HomePlugAV";

// Binds a session to the link's live count of open adapters, so every call an operation makes is
// checked the same way. inBracket is true when the whole run sits between HandleLock and
// HandleRelease, where the session may keep an adapter held from one call to the next.
struct Harness {
    fvx::Session& s;
    // A reference, not a copy, so the checks read the count as it stands after each call, whether
    // it comes from the scripted link or from the recording wire.
    const int& openPorts;  // adapters the link has open right now
    bool inBracket = false;

    template <typename Call>
    int call(Call body, bool keepsAdapter = false) {
        // Read before the body runs so that any net change to useHandle, such as a path that
        // returns without undoing its own increment, makes the later check abort.
        const int before = s.useHandle;
        const int result = body(s);
        Check(s.useHandle == before);
        // Only the held adapter may stay open; outside a bracket only a discovery and the product
        // query keep it.
        Check(openPorts == (s.held ? 1 : 0));
        // For example, "product" outside a bracket with one adapter ends with held set and one
        // port open: it passes the check above and skips this one only because it passes
        // keepsAdapter.
        if (!inBracket && !keepsAdapter)
            Check(!s.held);
        // The result is handed back unchecked: a call that fails against a scripted device is
        // acceptable so long as the counter and the adapters are left in order.
        return result;
    }

    // It aborts instead of throwing, so the fuzzer records the input as a crash. The targets also
    // use it for the results of HandleLock and HandleRelease.
    static void Check(bool holds) {
        if (!holds)
            std::abort();
    }
};

// Each record is value-initialized in its own heap allocation of exactly its size, so a write past
// its end lands outside that block.
template <typename Record>
std::unique_ptr<Record> Cleared() {
    return std::make_unique<Record>();
}

// The position in the table is what an input's first byte selects, and the table's size is the
// second byte's "none". Inserting or reordering entries therefore changes what existing corpus
// inputs and recorded seeds run. The name becomes part of each seed's file name.
struct Operation {
    const char* name;
    void (*run)(Harness& h);
};

inline const std::vector<Operation>& Operations() {
    using namespace fvx;
    // Built once per process and shared by every input and by the recorder.
    static const std::vector<Operation> table = {
        {"local",
         [](Harness& h) {
             auto info = Cleared<DeviceInfo>();
             h.call([&](Session& s) { return qca::GetLocalDevInfo(s, info.get()); });
         }},
        {"family", [](Harness& h) { h.call([](Session& s) { return network::GetPLCType(s); }); }},
        {"stations-keys",
         [](Harness& h) {
             auto list = Cleared<DeviceList>();
             h.call([&](Session& s) { return qca::GetRmtDevInfo(s, list.get()); });
             h.call([&](Session& s) { return qca::CheckRmtDevKey(s, list.get()); });
         }},
        {"network",
         [](Harness& h) {
             auto status = Cleared<NetworkStatus>();
             h.call([&](Session& s) { return network::AllNetworkStatus(s, status.get()); });
         }},
        {"brcm-station-info",
         [](Harness& h) {
             BrcmDevInfo local{};
             // keepsAdapter is set because discovery may leave the answering adapter held for the
             // call that follows.
             h.call(
                 [&](Session& s) {
                     return brcm::BrcmDiscovery(s, &local, brcm::kLocalMode, nullptr);
                 },
                 true);
             // The same address as the second device in the Broadcom scenario, so recorded runs
             // reach that station's paths.
             const std::uint8_t station[6] = {0x00, 0x1F, 0x84, 0x00, 0x00, 0x20};
             BrcmStaInfo info{};
             h.call([&](Session& s) { return network::BrcmGetStaInfo(s, station, &info); });
         }},
        {"brcm-status-name",
         [](Harness& h) {
             auto list = Cleared<BrcmStationList>();
             h.call([&](Session& s) { return brcm::BrcmNetworkStatus(s, list.get(), nullptr); });
             h.call([&](Session& s) {
                 return network::BrcmSetAllAvlnHfid(s, kNetworkName, list.get());
             });
         }},
        {"brcm-param",
         [](Harness& h) {
             // The buffer's size comes from the library's own constant, so the read is bounded by
             // what the library expects to fill.
             std::vector<unsigned char> buffer(FERROVEX_BRCM_PARAM_BUFFER);
             h.call(
                 [&](Session& s) { return brcm::BrcmGetParam(s, buffer.data(), brcm::kParamNid); });
         }},
        {"brcm-name",
         [](Harness& h) {
             char name[65] = {};
             h.call([&](Session& s) { return brcm::BrcmGetAvlnHfid(s, name); });
             h.call([&](Session& s) { return brcm::BrcmSetAvlnHfid(s, kNetworkName); });
         }},
        {"brcm-qos",
         [](Harness& h) {
             BrcmQos qos{};
             h.call([&](Session& s) { return brcm::BrcmGetQos(s, &qos); });
             // Writes back exactly what was just read, or zeros if the read failed, because qos
             // starts value-initialized.
             h.call([&](Session& s) { return brcm::BrcmSetQos(s, &qos); });
         }},
        {"block-read",
         [](Harness& h) {
             std::vector<std::uint8_t> block(FERROVEX_PIB_BUFFER);
             h.call([&](Session& s) { return qca::GetLocalPIB(s, block.data()); });
         }},
        {"qos",
         [](Harness& h) {
             QosData qos{};
             h.call([&](Session& s) { return qca::GetQosData(s, &qos); });
             // Copied into a local before the set call, so the lambda passes a pointer that stays
             // valid for the whole call.
             const QosData preset = *qca::QosPreset(1);
             h.call([&](Session& s) { return qca::SetQosData(s, &preset); });
         }},
        {"qos-and-block",
         [](Harness& h) {
             QosData qos{};
             std::vector<std::uint8_t> block(FERROVEX_PIB_BUFFER);
             h.call([&](Session& s) {
                 // The block's size goes in with the buffer, so the combined read is bounded by
                 // this vector and not by an assumed length.
                 return qca::GetQosDataAndPIB(s, &qos, block.data(),
                                              static_cast<int>(block.size()));
             });
         }},
        {"standby",
         [](Harness& h) {
             std::uint16_t mode = 0;
             h.call([&](Session& s) { return qca::GetStandbyMode(s, &mode); });
             // Standby mode 1 is written whatever the read reported, so the set path runs even
             // when the get fails.
             h.call([&](Session& s) { return qca::SetLocalStandbyMod(s, 1); });
         }},
        {"product",
         [](Harness& h) {
             // Outside the use counter by design: the adapter that answered stays held.
             h.call([](Session& s) { return qca::GetLocalProduct(s); }, true);
         }},
        {"match-dak",
         [](Harness& h) {
             auto info = Cleared<DeviceInfo>();
             h.call([&](Session& s) {
                 return qca::MatchAddDevDak(s, kQcaStationPassword, info.get());
             });
             std::uint8_t mac[6] = {};
             // Uses the same password as the match above, which is the QCA station in both
             // scenarios.
             h.call([&](Session& s) { return qca::GetNewAddDevMac(s, kQcaStationPassword, mac); });
         }},
        {"name",
         [](Harness& h) {
             h.call([](Session& s) { return qca::CheckNwkName(s, kNetworkName); });
             h.call([](Session& s) { return qca::SetLocalDevNetworkName(s, kNetworkName); });
         }},
        {"reset-local",
         [](Harness& h) { h.call([](Session& s) { return qca::ResetLocalDev(s); }); }},
        {"reset-stations",
         [](Harness& h) {
             auto list = Cleared<DeviceList>();
             h.call([&](Session& s) { return qca::GetRmtDevInfo(s, list.get()); });
             h.call([&](Session& s) { return network::ResetExceptLocal(s, list.get()); });
         }},
        {"name-stations",
         [](Harness& h) {
             auto list = Cleared<DeviceList>();
             h.call([&](Session& s) { return qca::GetRmtDevInfo(s, list.get()); });
             h.call([&](Session& s) {
                 return network::SetHfidExceptLocal(s, kNetworkName, list.get());
             });
         }},
        {"add-keys",
         [](Harness& h) {
             auto list = Cleared<DeviceList>();
             h.call([&](Session& s) { return qca::GetRmtDevInfo(s, list.get()); });
             h.call([&](Session& s) { return qca::CheckAddDevKey(s, list.get()); });
         }},
        {"add",
         [](Harness& h) {
             // The device name "new" goes with the QCA station's password, so the add targets the
             // device that the scenarios hold.
             h.call([](Session& s) { return qca::AddRmtDev(s, "new", kQcaStationPassword); });
         }},
        {"brcm-add",
         [](Harness& h) {
             std::uint8_t mac[6] = {};
             h.call([&](Session& s) {
                 // Matches the Broadcom station's password before the add that follows uses it.
                 return brcm::BrcmMatchAddDevDak(s, kBrcmStationPassword, mac);
             });
             h.call(
                 [](Session& s) { return network::BrcmAddRmtDev(s, "new", kBrcmStationPassword); });
         }},
        {"brcm-resets",
         [](Harness& h) {
             auto list = Cleared<BrcmStationList>();
             // All three resets and the restart run after the status call, each checked on its
             // own, so the first call that leaves the counter or an adapter wrong aborts.
             h.call([&](Session& s) { return brcm::BrcmNetworkStatus(s, list.get(), nullptr); });
             h.call([&](Session& s) { return network::BrcmAllReset(s, list.get()); });
             h.call([](Session& s) { return brcm::BrcmLocalReset(s); });
             h.call([](Session& s) { return brcm::BrcmRestart(s); });
         }},
    };
    // A reference to the static table, valid for the rest of the program.
    return table;
}

}  // namespace fuzz
