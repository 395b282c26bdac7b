// The desktop program's configuration store on an arbitrary config.ini: load, save, load. What
// the store owns (the globals and every remembered device) must come back from its own file as
// it was loaded, and a second save must write exactly the bytes of the first (so every byte the
// store does not own survived the first one unchanged as well).
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config_store.h"

namespace {

void Require(bool holds) {
    if (!holds)
        std::abort();
}

struct Owned {
    QString networkName;
    int notAskAgain = 0;
    int isClosed = 0;
    std::vector<zentrivo::DeviceEntry> devices;

    bool operator==(const Owned& o) const {
        if (networkName != o.networkName || notAskAgain != o.notAskAgain ||
            isClosed != o.isClosed || devices.size() != o.devices.size())
            return false;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const auto& a = devices[i];
            const auto& b = o.devices[i];
            if (a.name != b.name || a.password != b.password || a.macText != b.macText ||
                a.verified != b.verified)
                return false;
        }
        return true;
    }
};

Owned Load() {
    zentrivo::ConfigStore store;
    store.LoadConfig();
    Owned owned{store.networkName(), store.notAskAgain(), store.isClosed(), {}};
    for (int i = 0; i < store.DeviceCount(); ++i)
        owned.devices.push_back(store.Device(i));
    return owned;
}

QByteArray LoadAndSave() {
    zentrivo::ConfigStore store;
    store.LoadConfig();
    Require(store.LoadNotice().isEmpty());
    Require(store.SaveConfig() == zentrivo::ConfigStore::SaveResult::kSaved);
    QFile file(QString::fromLatin1(zentrivo::ConfigStore::kFileName));
    Require(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The store works on config.ini in the current directory: a scratch directory of our own.
    std::string pattern = (std::filesystem::temp_directory_path() / "config-fuzz-XXXXXX");
    Require(::mkdtemp(pattern.data()) != nullptr);
    std::filesystem::current_path(pattern);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::filesystem::remove(zentrivo::ConfigStore::kFileName);
    std::ofstream(zentrivo::ConfigStore::kFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const Owned first = Load();
    const QByteArray saved = LoadAndSave();
    Require(Load() == first);
    Require(LoadAndSave() == saved);
    return 0;
}
