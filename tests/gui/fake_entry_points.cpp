/*
 * Provides fake library exports and gathers them into an EntryPoints table for tests. Most fakes
 * go through Answer, which sets this thread's outcomes, appends the export's name to seen.calls,
 * and runs the fake's body with knobs and seen while holding the script's mutex. The local-device
 * query and the lock pair use atomic counters instead and are not recorded in seen.calls. Table
 * fills every slot with a failing stub and then overwrites the faked slots. Reset puts the shared
 * script back to its start values between tests.
 */
#include "fake_entry_points.h"

#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace fake {

namespace {

// There is one script for the whole process, shared by the test thread and any worker threads.
Script theScript;
// The outcomes are per thread, so GetLastOutcomes on a thread reports the latest export called on
// that same thread.
thread_local std::vector<DeviceOutcome> lastOutcomes;

// Notes the call and hands back the knobs under the script's lock.
template <class Body>
auto Answer(const char* name, Body body) {
    // This runs before the lock is taken, because LeaveOutcomesOf locks the same non-recursive
    // std::mutex itself.
    LeaveOutcomesOf(name);
    std::lock_guard lock(theScript.mutex);
    theScript.seen.calls.emplace_back(name);
    return body(theScript.knobs, theScript.seen);
}

int FakeGetLocalDevInfo(DeviceInfo* out) {
    // The record is zeroed before any result is decided, so a failing answer leaves nothing stale
    // behind.
    std::memset(out, 0, sizeof *out);
    ++theScript.localQueries;
    const int result = theScript.localResult.load();
    if (result == 1) {
        std::lock_guard lock(theScript.mutex);
        // A record set by the test takes precedence over the built-in address and the atomic
        // device id.
        if (theScript.knobs.hasLocalRecord) {
            *out = theScript.knobs.localRecord;
            return result;
        }
        const uint8_t mac[6] = {0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
        std::memcpy(out->mac, mac, sizeof mac);
        out->deviceId = theScript.localDeviceId.load();
    }
    return result;
}

int FakeHandleLock() {
    ++theScript.locks;
    int expected = 0;
    // The lock succeeds only when the count moves from 0 to 1. If a test raises useCount to 1,
    // this returns 0 and leaves the count at 1.
    return theScript.useCount.compare_exchange_strong(expected, 1) ? 1 : 0;
}

int FakeHandleRelease() {
    ++theScript.releases;
    // The count drops whether or not a lock was held. A release without a lock takes it to -1, and
    // lowestUseCount keeps that mark.
    const int now = --theScript.useCount;
    std::lock_guard lock(theScript.mutex);
    theScript.seen.lowestUseCount = std::min(theScript.seen.lowestUseCount, now);
    return now == 0 ? 1 : 0;
}

unsigned char FakeGetPLCType() {
    return Answer("GetPLCType", [](Knobs& k, Seen&) { return k.plcType; });
}

int FakeAllNetworkStatus(NetworkStatus* out) {
    int delayMs = 0;
    {
        std::lock_guard lock(theScript.mutex);
        delayMs = theScript.knobs.networkDelayMs;
    }
    if (delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    return Answer("AllNetworkStatus", [out](Knobs& k, Seen&) {
        *out = k.network;
        return k.networkResult;
    });
}

int FakeAddRmtDev(const char*, const char* password) {
    return Answer("AddRmtDev", [password](Knobs& k, Seen& s) {
        s.lastPassword = password;
        return k.addResult;
    });
}

int FakeBrcmAddRmtDev(const char*, const char* password) {
    return Answer("BrcmAddRmtDev", [password](Knobs& k, Seen& s) {
        s.lastPassword = password;
        return k.brcmAddResult;
    });
}

int FakeMatchAddDevDak(const char* password, DeviceInfo* out) {
    return Answer("MatchAddDevDak", [password, out](Knobs& k, Seen& s) {
        s.lastPassword = password;
        std::memset(out, 0, sizeof *out);
        // The list must hold at least one answer. The front is consumed until one entry remains,
        // so {0, 0, 1} answers 0, 0, 1, 1, and so on.
        const int result = k.matchResults.front();
        if (k.matchResults.size() > 1) {
            k.matchResults.erase(k.matchResults.begin());
        }
        // matchMac is copied into the output for every answer, not only for a 1.
        std::memcpy(out->mac, k.matchMac, sizeof out->mac);
        return result;
    });
}

int FakeBrcmMatchAddDevDak(const char* password, unsigned char* mac) {
    return Answer("BrcmMatchAddDevDak", [password, mac](Knobs& k, Seen& s) {
        s.lastPassword = password;
        // Exactly 6 bytes are written to the caller's buffer.
        std::memcpy(mac, k.brcmMatchMac, 6);
        return k.brcmMatchResult;
    });
}

int FakeGetRmtDevInfo(DeviceList* out) {
    return Answer("GetRmtDevInfo", [out](Knobs& k, Seen&) {
        *out = k.rmtList;
        return k.rmtListResult;
    });
}

int FakeCheckAddDevKey(DeviceList* list) {
    return Answer("CheckAddDevKey", [list](Knobs& k, Seen& s) {
        s.checkedList = *list;
        return k.checkKeyResult;
    });
}

int FakeMatchNwkName(const char*, DeviceInfo*, char* hfidOut) {
    return Answer("MatchNwkName", [hfidOut](Knobs& k, Seen&) {
        // When the flag is false, hfidOut is left untouched. When it is true, all 64 bytes of
        // k.hfid are copied, so the caller's buffer must hold 64 bytes.
        if (k.matchNwkWritesHfid) {
            std::memcpy(hfidOut, k.hfid, sizeof k.hfid);
        }
        return k.matchNwkResult;
    });
}

int FakeSetLocalDevNetworkName(const char* name) {
    return Answer("SetLocalDevNetworkName", [name](Knobs& k, Seen& s) {
        s.lastName = name;
        return k.setNameResult;
    });
}

int FakeBrcmSetAvlnHfid(const char* name) {
    return Answer("BrcmSetAvlnHfid", [name](Knobs& k, Seen& s) {
        s.lastName = name;
        return k.brcmSetNameResult;
    });
}

int FakeBrcmDiscovery(BrcmDevInfo* out, unsigned char, const unsigned char*) {
    return Answer("BrcmDiscovery", [out](Knobs& k, Seen&) {
        *out = k.brcmLocal;
        return k.brcmDiscoveryResult;
    });
}

int FakeBrcmGetAvlnHfid(char* name) {
    return Answer("BrcmGetAvlnHfid", [name](Knobs& k, Seen&) {
        // A name is written only when the answer is 1.
        if (k.brcmHfidResult == 1) {
            std::strcpy(name, "HomePlugAV");
        }
        return k.brcmHfidResult;
    });
}

int FakeBrcmGetStaInfo(const unsigned char*, BrcmStaInfo* out) {
    return Answer("BrcmGetStaInfo", [out](Knobs& k, Seen&) {
        *out = k.staInfo;
        return k.brcmStaInfoResult;
    });
}

int FakeGetLastOutcomes(DeviceOutcome* out, int capacity) {
    const int count = static_cast<int>(lastOutcomes.size());
    // At most capacity outcomes are copied, and a negative capacity copies none, but the full
    // count is returned. For example, with 3 outcomes and capacity 2, two are copied and 3 is
    // returned.
    std::copy_n(lastOutcomes.begin(), std::clamp(capacity, 0, count), out);
    return count;
}

// Answers "failed" to everything else, whatever its arguments.
template <class Fn>
struct Failing;
// The return type and parameters are deduced from the function-pointer type. Call ignores its
// arguments and returns a value-initialised R, which is 0 for the int and unsigned char exports.
template <class R, class... Args>
struct Failing<R (*)(Args...)> {
    static R Call(Args...) { return R{}; }
};

}  // namespace

int Script::Count(const std::string& call) {
    std::lock_guard lock(mutex);
    // Counts every occurrence of the export's name, so repeated calls add up.
    return static_cast<int>(std::count(seen.calls.begin(), seen.calls.end(), call));
}

void LeaveOutcomesOf(const char* name) {
    std::lock_guard lock(theScript.mutex);
    const auto found = theScript.knobs.outcomes.find(name);
    // An export with no entry in outcomes clears this thread's list rather than keeping the
    // previous one.
    lastOutcomes = found != theScript.knobs.outcomes.end() ? found->second
                                                            : std::vector<DeviceOutcome>{};
}

DeviceOutcome Outcome(const uint8_t mac[6], uint8_t kind, uint8_t local) {
    // Value-initialisation zeroes every field that is not set below.
    DeviceOutcome outcome{};
    std::memcpy(outcome.mac, mac, sizeof outcome.mac);
    outcome.kind = kind;
    outcome.local = local;
    return outcome;
}

Script& script() {
    return theScript;
}

void Reset() {
    // The atomics are reset without the lock; knobs and seen are replaced under it, because
    // workers read them only under the mutex.
    theScript.localResult = 1;
    theScript.localDeviceId = 0x20;
    theScript.localQueries = 0;
    theScript.locks = 0;
    theScript.releases = 0;
    theScript.useCount = 0;
    std::lock_guard lock(theScript.mutex);
    theScript.knobs = Knobs{};
    theScript.seen = Seen{};
}

zentrivo::EntryPoints Table() {
    zentrivo::EntryPoints table;
#define FAKE_SLOT(name) table.name = &Failing<zentrivo::name##Fn>::Call;
    // The macro writes one line per entry point, so every slot starts as a failing stub, including
    // any slot that is not faked.
    ZENTRIVO_ENTRY_POINTS(FAKE_SLOT)
#undef FAKE_SLOT
    table.GetLocalDevInfo = &FakeGetLocalDevInfo;
    table.HandleLock = &FakeHandleLock;
    table.HandleRelease = &FakeHandleRelease;
    table.GetPLCType = &FakeGetPLCType;
    table.AllNetworkStatus = &FakeAllNetworkStatus;
    table.AddRmtDev = &FakeAddRmtDev;
    table.BrcmAddRmtDev = &FakeBrcmAddRmtDev;
    table.MatchAddDevDak = &FakeMatchAddDevDak;
    table.BrcmMatchAddDevDak = &FakeBrcmMatchAddDevDak;
    table.GetRmtDevInfo = &FakeGetRmtDevInfo;
    table.CheckAddDevKey = &FakeCheckAddDevKey;
    table.MatchNwkName = &FakeMatchNwkName;
    table.SetLocalDevNetworkName = &FakeSetLocalDevNetworkName;
    table.BrcmSetAvlnHfid = &FakeBrcmSetAvlnHfid;
    table.BrcmDiscovery = &FakeBrcmDiscovery;
    table.BrcmGetAvlnHfid = &FakeBrcmGetAvlnHfid;
    table.BrcmGetStaInfo = &FakeBrcmGetStaInfo;
    table.GetLastOutcomes = &FakeGetLastOutcomes;
    return table;
}

zentrivo::BindResult BoundTable() {
    // The library field gets the address of a function-local static, which is non-null and stays
    // valid for the program's life.
    static int libraryStandIn = 0;
    zentrivo::BindResult result;
    result.library = &libraryStandIn;
    result.table = Table();
    return result;
}

// The old path is captured in the initialiser before the directory changes. dir_ is declared
// first, so the temporary directory already exists when it becomes current.
ScopedCurrentDir::ScopedCurrentDir() : previous_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
}

ScopedCurrentDir::~ScopedCurrentDir() {
    // The old directory is restored in the destructor body, before dir_ is destroyed, so the
    // temporary directory is no longer current when it is removed.
    QDir::setCurrent(previous_);
}

}  // namespace fake
