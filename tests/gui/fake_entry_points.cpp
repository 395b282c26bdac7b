#include "fake_entry_points.h"

#include <QDir>

#include <cstring>

namespace fake {

namespace {

Script theScript;

int FakeGetLocalDevInfo(DeviceInfo* out) {
    std::memset(out, 0, sizeof *out);
    ++theScript.localQueries;
    const int result = theScript.localResult.load();
    if (result == 1) {
        const uint8_t mac[6] = {0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x23};
        std::memcpy(out->mac, mac, sizeof mac);
        out->deviceId = theScript.localDeviceId.load();
    }
    return result;
}

int FakeHandleLock() {
    return ++theScript.locks;
}

int FakeHandleRelease() {
    return ++theScript.releases;
}

// Answers "failed" to everything else, whatever its arguments.
template <class Fn>
struct Failing;
template <class R, class... Args>
struct Failing<R (*)(Args...)> {
    static R Call(Args...) { return R{}; }
};

}  // namespace

Script& script() {
    return theScript;
}

void Reset() {
    theScript.localResult = 1;
    theScript.localDeviceId = 0x20;
    theScript.localQueries = 0;
    theScript.locks = 0;
    theScript.releases = 0;
}

zentrivo::EntryPoints Table() {
    zentrivo::EntryPoints table;
#define FAKE_SLOT(name) table.name = &Failing<zentrivo::name##Fn>::Call;
    ZENTRIVO_ENTRY_POINTS(FAKE_SLOT)
#undef FAKE_SLOT
    table.GetLocalDevInfo = &FakeGetLocalDevInfo;
    table.HandleLock = &FakeHandleLock;
    table.HandleRelease = &FakeHandleRelease;
    return table;
}

zentrivo::BindResult BoundTable() {
    static int libraryStandIn = 0;
    zentrivo::BindResult result;
    result.library = &libraryStandIn;
    result.table = Table();
    return result;
}

ScopedCurrentDir::ScopedCurrentDir() : previous_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
}

ScopedCurrentDir::~ScopedCurrentDir() {
    QDir::setCurrent(previous_);
}

}  // namespace fake
