// An entry-point table whose answers a test sets: the local device query answers with the
// scripted result and device-ID; HandleLock/HandleRelease are counted; every other slot is
// filled and answers 0, so nothing reaches a real adapter.
#pragma once

#include <QTemporaryDir>

#include <atomic>

#include "shell/binding.h"

namespace fake {

struct Script {
    std::atomic<int> localResult{1};
    std::atomic<uint32_t> localDeviceId{0x20};
    std::atomic<int> localQueries{0};
    std::atomic<int> locks{0};
    std::atomic<int> releases{0};
};

// The script the fake entry points follow; Reset() puts it back to its start values.
Script& script();
void Reset();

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
