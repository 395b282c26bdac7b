// The Qualcomm-family quality-of-service and upgrade exports: each hands its arguments to the
// library's core and lets nothing be thrown across the boundary.

#include "export_guard.h"
#include "ferrovex.h"
#include "link/session.h"
#include "qca/firmware.h"
#include "qca/qos.h"

using fvx::Guarded;

extern "C" {

FERROVEX_API int GetQosData(QosData* out) {
    return fvx::GuardedClearing(0, out,
                                [&](fvx::Session& s) { return fvx::qca::GetQosData(s, out); });
}

FERROVEX_API int GetQosDataAndPIB(QosData* out, unsigned char* pib, int pibSize) {
    return fvx::qca::GuardedGetQosDataAndPIB(fvx::DefaultSession(), out, pib, pibSize);
}

FERROVEX_API int SetQosData(const QosData* qos) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::SetQosData(s, qos); });
}

FERROVEX_API int SetQosDataFromPIB(const QosData* qos, unsigned char* pib) {
    return Guarded(0, [&](fvx::Session& s) { return fvx::qca::SetQosDataFromPIB(s, qos, pib); });
}

FERROVEX_API int SetQosDataFromPara(const QosData* qos, DeviceInfo device) {
    return Guarded(0,
                   [&](fvx::Session& s) { return fvx::qca::SetQosDataFromPara(s, qos, device); });
}

FERROVEX_API int UpGradeLocalDev(const unsigned char* pib, int pibLength,
                                 const unsigned char* firmware, int firmwareLength, int pibOnly) {
    return Guarded(0, [&](fvx::Session& s) {
        return fvx::qca::UpGradeLocalDev(s, pib, pibLength, firmware, firmwareLength, pibOnly);
    });
}

}  // extern "C"
