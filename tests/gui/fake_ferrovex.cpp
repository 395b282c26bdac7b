// A stand-in libferrovex.so for starting Zentrivo in tests: it exports the names Zentrivo binds
// and touches no adapter. Built twice: complete, and (FAKE_FERROVEX_PARTIAL) without the
// Broadcom quality-of-service and upgrade exports, to exercise a binding that lacks some.
//
// The library header is deliberately not included: the exports are matched by name only, so
// this file keeps compiling while the real declarations are still being written.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kDeviceInfoSize = 264;
constexpr size_t kDeviceIdOffset = 233;

long EnvNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::strtol(text, nullptr, 0) : fallback;
}

}  // namespace

// The local device answers with FAKE_FERROVEX_DEVICE_ID (default 0x20) unless
// FAKE_FERROVEX_LOCAL is 0.
FAKE_EXPORT int GetLocalDevInfo(void* out) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::memset(bytes, 0, kDeviceInfoSize);
    if (EnvNumber("FAKE_FERROVEX_LOCAL", 1) == 0) {
        return -1;
    }
    const unsigned char mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};
    std::memcpy(bytes, mac, sizeof mac);
    const auto id = static_cast<uint32_t>(EnvNumber("FAKE_FERROVEX_DEVICE_ID", 0x20));
    for (size_t i = 0; i < 4; ++i) {
        bytes[kDeviceIdOffset + i] = static_cast<unsigned char>(id >> (8 * i));
    }
    return 1;
}

FAKE_EXPORT int HandleLock() {
    return 1;
}
FAKE_EXPORT int HandleRelease() {
    return 0;
}
FAKE_EXPORT unsigned char GetPLCType() {
    return 1;
}

// No exchange ever happens, so no device has an outcome to report.
FAKE_EXPORT int GetLastOutcomes(void*, int) {
    return 0;
}

#define FAKE_FAILING(name)   \
    FAKE_EXPORT int name() { \
        return 0;            \
    }
FAKE_FAILING(SetLocalDevNetworkName)
FAKE_FAILING(SetLocalAllDevNetworkName)
FAKE_FAILING(MatchNwkName)
FAKE_FAILING(SetQosData)
FAKE_FAILING(SetQosDataFromPara)
FAKE_FAILING(SetQosDataFromPIB)
FAKE_FAILING(GetQosData)
FAKE_FAILING(GetQosDataAndPIB)
FAKE_FAILING(ResetLocalDev)
FAKE_FAILING(ResetDevDefault)
FAKE_FAILING(GetRmtDevInfo)
FAKE_FAILING(AddRmtDev)
FAKE_FAILING(CheckAddDevKey)
FAKE_FAILING(MatchAddDevDak)
FAKE_FAILING(UpGradeLocalDev)
FAKE_FAILING(BrcmDiscovery)
FAKE_FAILING(BrcmGetParam)
FAKE_FAILING(BrcmGetAvlnHfid)
FAKE_FAILING(BrcmSetAvlnHfid)
FAKE_FAILING(BrcmNetworkStatus)
FAKE_FAILING(BrcmLocalReset)
FAKE_FAILING(BrcmAllReset)
FAKE_FAILING(BrcmSetAllAvlnHfid)
FAKE_FAILING(BrcmGetStaInfo)
FAKE_FAILING(BrcmAddRmtDev)
FAKE_FAILING(BrcmMatchAddDevDak)
FAKE_FAILING(AllNetworkStatus)
FAKE_FAILING(ResetExceptLocal)
FAKE_FAILING(SetHfidExceptLocal)
#if !FAKE_FERROVEX_PARTIAL
FAKE_FAILING(BrcmGetQos)
FAKE_FAILING(BrcmSetQos)
FAKE_FAILING(BrcmUpgrade)
#endif
