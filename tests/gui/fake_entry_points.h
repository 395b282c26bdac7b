// An entry-point table whose answers a test sets. Every export answers from the script's knobs
// and notes its call; HandleLock/HandleRelease keep a use count the way the library does (a
// lock is refused while the count is not 0), so a release without a lock shows. Nothing reaches
// a real adapter.
#pragma once

#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/binding.h"

namespace fake {

// Answers of the exports; set by the test before it starts the work that calls them.
struct Knobs {
    unsigned char plcType = 1;
    bool hasLocalRecord = false;  // GetLocalDevInfo answers with localRecord instead
    DeviceInfo localRecord{};
    int networkResult = 1;
    NetworkStatus network{};
    int networkDelayMs = 0;  // how long AllNetworkStatus takes
    int addResult = 1;
    int brcmAddResult = 1;
    // MatchAddDevDak's answers in turn; the last one repeats. A 1 reports matchMac.
    std::vector<int> matchResults = {1};
    uint8_t matchMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
    int brcmMatchResult = 1;
    uint8_t brcmMatchMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x88};
    int rmtListResult = 1;
    DeviceList rmtList{};
    int checkKeyResult = 1;
    int matchNwkResult = 2;
    bool matchNwkWritesHfid = true;  // false: the parameter block could not be read
    char hfid[64] = {};
    int setNameResult = 1;
    int brcmSetNameResult = 1;
    int brcmDiscoveryResult = 1;
    BrcmDevInfo brcmLocal{};
    int brcmHfidResult = 2;
    int brcmStaInfoResult = 1;
    BrcmStaInfo staInfo{};
    // What GetLastOutcomes reports after each export, by export name; an export without an
    // entry leaves no outcomes behind.
    std::map<std::string, std::vector<DeviceOutcome>> outcomes;
};

// What the exports saw.
struct Seen {
    std::vector<std::string> calls;
    std::string lastName;      // the name of the last SetLocalDevNetworkName/BrcmSetAvlnHfid
    std::string lastPassword;  // the password of the last add or match call
    DeviceList checkedList{};  // the list CheckAddDevKey was given
    int lowestUseCount = 0;
};

struct Script {
    std::atomic<int> localResult{1};
    std::atomic<uint32_t> localDeviceId{0x20};
    std::atomic<int> localQueries{0};
    std::atomic<int> locks{0};
    std::atomic<int> releases{0};
    // The library's use count as the call lock keeps it; a test may raise it to stand for a
    // call that runs outside the worker semaphore.
    std::atomic<int> useCount{0};

    std::mutex mutex;  // guards knobs and seen while workers run
    Knobs knobs;
    Seen seen;

    int Count(const std::string& call);
};

// The script the fake entry points follow; Reset() puts it back to its start values.
Script& script();
void Reset();

// An export of the stand-in table was called on this thread: GetLastOutcomes reports its
// outcomes from now on (the library's rule: the latest export called on the thread).
void LeaveOutcomesOf(const char* name);
DeviceOutcome Outcome(const uint8_t mac[6], uint8_t kind, uint8_t local = 0);

zentrivo::EntryPoints Table();
zentrivo::BindResult BoundTable();

// A fresh temporary directory made the current directory for the test's life (config.ini).
class ScopedCurrentDir {
public:
    ScopedCurrentDir();
    ~ScopedCurrentDir();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

}  // namespace fake
