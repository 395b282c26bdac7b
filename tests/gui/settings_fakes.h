// The stand-in exports the settings pages call (quality of service, resets, network name of all
// devices, upgrades), over the shared stand-in table: each answers from the knobs below and
// notes its call and what it was given. GetPLCType may answer from a sequence, so that a test
// can change the family between the opening of a dialog and its worker.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "fake_entry_points.h"

namespace settings_fake {

struct Knobs {
    std::deque<unsigned char> plcTypes;  // answered first, one per call; then the shared knob
    int qosReadResult = 1;
    QosData qos{};
    int setQosResult = 1;
    int brcmQosReadResult = 1;
    BrcmQos brcmQos{};
    int brcmSetQosResult = 1;
    std::vector<int> resetLocalResults = {1};  // in turn; the last one repeats
    int brcmLocalResetResult = 1;
    int brcmAllResetResult = 1;
    int resetExceptResult = 1;
    int brcmSetAllResult = 1;
    int upgradeResult = 1;
    int brcmUpgradeResult = 1;
};

struct Seen {
    std::vector<std::string> calls;
    int blockReads = 0;     // each read writes its number into the block's first byte
    int writtenBlock = -1;  // the number of the block SetQosDataFromPIB was given
    QosData savedQos{};
    BrcmQos savedBrcmQos{};
    DeviceList resetExceptList{};
    BrcmStationList brcmAllResetList{};
    BrcmStationList brcmSetAllList{};
    std::string brcmSetAllName;
    std::vector<std::string> addPasswords;
    std::vector<unsigned char> upgradePib, upgradeFirmware;
    std::string brcmUpgradePath;
};

struct Script {
    std::mutex mutex;
    Knobs knobs;
    Seen seen;
};

inline Script& script() {
    static Script theScript;
    return theScript;
}

inline void Reset() {
    fake::Reset();
    std::lock_guard lock(script().mutex);
    script().knobs = Knobs{};
    script().seen = Seen{};
}

// Every call of the whole table, in order: the shared stand-in's calls and these.
inline std::vector<std::string> Calls() {
    std::lock_guard lock(script().mutex);
    return script().seen.calls;
}

inline int Count(const std::string& call) {
    const auto calls = Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

template <class Body>
auto Answer(const char* name, Body body) {
    fake::LeaveOutcomesOf(name);
    std::lock_guard lock(script().mutex);
    script().seen.calls.emplace_back(name);
    return body(script().knobs, script().seen);
}

inline unsigned char GetPLCType() {
    unsigned char shared = 0;
    {
        std::lock_guard lock(fake::script().mutex);
        shared = fake::script().knobs.plcType;
    }
    return Answer("GetPLCType", [shared](Knobs& k, Seen&) {
        if (k.plcTypes.empty()) {
            return shared;
        }
        const unsigned char type = k.plcTypes.front();
        k.plcTypes.pop_front();
        return type;
    });
}

inline int GetLocalDevInfo(DeviceInfo* out) {
    Answer("GetLocalDevInfo", [](Knobs&, Seen&) { return 0; });
    return fake::Table().GetLocalDevInfo(out);
}

inline int GetQosDataAndPIB(QosData* qos, unsigned char* pib, int size) {
    return Answer("GetQosDataAndPIB", [qos, pib, size](Knobs& k, Seen& s) {
        std::memset(pib, 0, static_cast<size_t>(size));
        pib[0] = static_cast<unsigned char>(++s.blockReads);
        std::memcpy(qos, &k.qos, sizeof k.qos);
        return k.qosReadResult;
    });
}

inline int SetQosDataFromPIB(const QosData* qos, unsigned char* pib) {
    return Answer("SetQosDataFromPIB", [qos, pib](Knobs& k, Seen& s) {
        std::memcpy(&s.savedQos, qos, sizeof s.savedQos);
        s.writtenBlock = pib[0];
        return k.setQosResult;
    });
}

inline int BrcmGetQos(BrcmQos* qos) {
    return Answer("BrcmGetQos", [qos](Knobs& k, Seen&) {
        std::memcpy(qos, &k.brcmQos, sizeof k.brcmQos);
        return k.brcmQosReadResult;
    });
}

inline int BrcmSetQos(const BrcmQos* qos) {
    return Answer("BrcmSetQos", [qos](Knobs& k, Seen& s) {
        std::memcpy(&s.savedBrcmQos, qos, sizeof s.savedBrcmQos);
        return k.brcmSetQosResult;
    });
}

inline int ResetLocalDev() {
    return Answer("ResetLocalDev", [](Knobs& k, Seen&) {
        const int result = k.resetLocalResults.front();
        if (k.resetLocalResults.size() > 1) {
            k.resetLocalResults.erase(k.resetLocalResults.begin());
        }
        return result;
    });
}

inline int BrcmLocalReset() {
    return Answer("BrcmLocalReset", [](Knobs& k, Seen&) { return k.brcmLocalResetResult; });
}

inline int BrcmAllReset(BrcmStationList* list) {
    return Answer("BrcmAllReset", [list](Knobs& k, Seen& s) {
        s.brcmAllResetList = *list;
        return k.brcmAllResetResult;
    });
}

inline int ResetExceptLocal(DeviceList* list) {
    return Answer("ResetExceptLocal", [list](Knobs& k, Seen& s) {
        s.resetExceptList = *list;
        return k.resetExceptResult;
    });
}

inline int BrcmSetAllAvlnHfid(const char* name, BrcmStationList* list) {
    return Answer("BrcmSetAllAvlnHfid", [name, list](Knobs& k, Seen& s) {
        s.brcmSetAllName = name;
        s.brcmSetAllList = *list;
        return k.brcmSetAllResult;
    });
}

inline int UpGradeLocalDev(const unsigned char* pib, int pibLength, const unsigned char* firmware,
                           int firmwareLength, int) {
    return Answer("UpGradeLocalDev", [=](Knobs& k, Seen& s) {
        s.upgradePib.assign(pib, pib + pibLength);
        s.upgradeFirmware.assign(firmware, firmware + firmwareLength);
        return k.upgradeResult;
    });
}

inline int BrcmUpgrade(const char* path) {
    return Answer("BrcmUpgrade", [path](Knobs& k, Seen& s) {
        s.brcmUpgradePath = path;
        return k.brcmUpgradeResult;
    });
}

// The shared stand-in table with these exports in place. The shared exports the settings pages
// call are wrapped so that their calls show in Calls() too.
inline zentrivo::EntryPoints Table() {
    zentrivo::EntryPoints table = fake::Table();
    table.GetPLCType = &GetPLCType;
    table.GetLocalDevInfo = &GetLocalDevInfo;
    table.GetQosDataAndPIB = &GetQosDataAndPIB;
    table.SetQosDataFromPIB = &SetQosDataFromPIB;
    table.BrcmGetQos = &BrcmGetQos;
    table.BrcmSetQos = &BrcmSetQos;
    table.ResetLocalDev = &ResetLocalDev;
    table.BrcmLocalReset = &BrcmLocalReset;
    table.BrcmAllReset = &BrcmAllReset;
    table.ResetExceptLocal = &ResetExceptLocal;
    table.BrcmSetAllAvlnHfid = &BrcmSetAllAvlnHfid;
    table.UpGradeLocalDev = &UpGradeLocalDev;
    table.BrcmUpgrade = &BrcmUpgrade;
    table.AllNetworkStatus = [](NetworkStatus* out) {
        Answer("AllNetworkStatus", [](Knobs&, Seen&) { return 0; });
        return fake::Table().AllNetworkStatus(out);
    };
    table.SetLocalDevNetworkName = [](const char* name) {
        Answer("SetLocalDevNetworkName", [](Knobs&, Seen&) { return 0; });
        return fake::Table().SetLocalDevNetworkName(name);
    };
    table.AddRmtDev = [](const char* name, const char* password) {
        Answer("AddRmtDev", [password](Knobs&, Seen& s) {
            s.addPasswords.emplace_back(password);
            return 0;
        });
        return fake::Table().AddRmtDev(name, password);
    };
    return table;
}

}  // namespace settings_fake
