/*
 * Keeps one record per device of how a user action went across several library calls. Take copies
 * what the library reports for the call just made, and Merge folds each report into the log by
 * MAC. NotAttempted adds devices the action never got to, and Unreached returns every entry that
 * is not a confirm. AdapterWasBusy runs a throwaway log over a single call, and the remaining
 * functions turn outcomes into translated texts for the user.
 */
#include "outcomes.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <cstring>

namespace zentrivo {

namespace {

// The most devices one export can address: the local device and every station of both tables.
constexpr int kMostOutcomes = 1 + FERROVEX_MAX_STATIONS + FERROVEX_MAX_BRCM_STATIONS;

// Devices are matched by their six MAC bytes alone, so the local flag and the kind play no part in
// finding an entry.
bool SameDevice(const DeviceOutcome& a, const DeviceOutcome& b) {
    return std::memcmp(a.mac, b.mac, sizeof a.mac) == 0;
}

}  // namespace

void OutcomeLog::Take(const EntryPoints& library) {
    if (library.GetLastOutcomes == nullptr) {
        return;
    }
    // The buffer is zero-initialised and sized for every device one export can address; its size
    // is passed along with it.
    std::array<DeviceOutcome, kMostOutcomes> latest{};
    const int count = library.GetLastOutcomes(latest.data(), static_cast<int>(latest.size()));
    // The reported count is clamped to the buffer, and a zero or negative count runs no
    // iterations.
    for (int i = 0; i < std::min(count, kMostOutcomes); ++i) {
        Merge(latest[static_cast<size_t>(i)]);
    }
}

void OutcomeLog::NotAttempted(const uint8_t mac[6], bool local) {
    DeviceOutcome outcome{};
    std::memcpy(outcome.mac, mac, sizeof outcome.mac);
    outcome.kind = kOutcomeNotAttempted;
    outcome.local = local ? 1 : 0;
    // An existing entry of any kind is left alone, so a device already met keeps the outcome it
    // has.
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const DeviceOutcome& e) { return SameDevice(e, outcome); });
    if (found == entries_.end()) {
        entries_.push_back(outcome);
    }
}

// Example: a device confirmed in the first export, silent in the second and confirmed again in the
// third ends as silent. The silence replaces the confirm, and the later confirm finds a
// non-confirmed entry and is dropped; a kOutcomeNotAttempted entry is likewise never overwritten.
void OutcomeLog::Merge(const DeviceOutcome& outcome) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const DeviceOutcome& e) { return SameDevice(e, outcome); });
    if (found == entries_.end()) {
        entries_.push_back(outcome);
    } else if (found->kind == FERROVEX_OUTCOME_CONFIRMED) {
        *found = outcome;  // a failure after a confirm is what the user must hear about
    }
}

std::vector<DeviceOutcome> OutcomeLog::Unreached() const {
    std::vector<DeviceOutcome> unreached;
    // Order of first appearance holds because entries are only ever appended, never reordered or
    // removed.
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(unreached),
                 [](const DeviceOutcome& e) { return e.kind != FERROVEX_OUTCOME_CONFIRMED; });
    return unreached;
}

bool AdapterWasBusy(const EntryPoints& library) {
    // A fresh log holds only the outcomes of the call just made, not those of earlier steps.
    OutcomeLog log;
    log.Take(library);
    const std::vector<DeviceOutcome> unreached = log.Unreached();
    return std::any_of(unreached.begin(), unreached.end(),
                       [](const DeviceOutcome& e) { return e.kind == FERROVEX_OUTCOME_BUSY; });
}

QString AdapterBusyText() {
    return QCoreApplication::translate("zentrivo::Outcomes", "网卡正被其他程序使用，暂停更新。");
}

QString AdapterBusyNotice() {
    return QCoreApplication::translate("zentrivo::Outcomes",
                                       "网卡正被其他程序使用（如固件升级），请稍后再试。");
}

QString OutcomeReason(const DeviceOutcome& outcome) {
    switch (outcome.kind) {
        case FERROVEX_OUTCOME_REFUSED:
            // Width 2 with a '0' fill pads single digits: status 5 shows as 05, and status 0xAB as
            // ab.
            return QCoreApplication::translate("zentrivo::Outcomes", "设备拒绝（状态 0x%1）")
                .arg(outcome.status, 2, 16, QLatin1Char('0'));
        case FERROVEX_OUTCOME_SILENT:
            return QCoreApplication::translate("zentrivo::Outcomes", "无应答");
        case FERROVEX_OUTCOME_LATE:
            return QCoreApplication::translate("zentrivo::Outcomes", "应答超时");
        case FERROVEX_OUTCOME_ADAPTER_LOST:
            return QCoreApplication::translate("zentrivo::Outcomes", "网卡收发失败");
        case FERROVEX_OUTCOME_TWO_ANSWERED:
            return QCoreApplication::translate("zentrivo::Outcomes", "两台设备同时应答");
        case FERROVEX_OUTCOME_BUSY:
            return QCoreApplication::translate("zentrivo::Outcomes", "网卡被其他程序占用");
        case FERROVEX_OUTCOME_BAD_INPUT:
            return QCoreApplication::translate("zentrivo::Outcomes", "输入无效");
        case FERROVEX_OUTCOME_NO_DEVICE:
            return QCoreApplication::translate("zentrivo::Outcomes", "未找到本地设备");
        case kOutcomeNotAttempted:
            return QCoreApplication::translate("zentrivo::Outcomes", "前一步失败，未执行");
        // Any other kind, a confirm included, falls back to the generic unconfirmed text.
        default:
            return QCoreApplication::translate("zentrivo::Outcomes", "未确认");
    }
}

}  // namespace zentrivo
