// Reads the link history that `ferrovex watch` keeps: one SQLite row per sample and sending
// device, holding that device's rates to every other device. The program only ever reads it,
// and opens it read-only so that a running watch is never disturbed.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zentrivo {

struct RatePoint {
    qint64 timeMs = 0;        // milliseconds since the epoch, UTC
    std::optional<int> rate;  // Mbit/s; none when the sender could not tell
};

struct LinkHistory {
    enum Status { kRead, kNoDatabase, kUnreadable };
    Status status = kNoDatabase;
    QString error;                    // with kUnreadable: what SQLite said
    std::vector<RatePoint> forward;   // from the first device to the second, oldest first
    std::vector<RatePoint> backward;  // from the second to the first
};

// $XDG_STATE_HOME/ferrovex/history.sqlite, or ~/.local/state/ferrovex/history.sqlite: where
// the watch stores its samples.
QString DefaultHistoryPath();

// Both directions of the link between the two devices (addresses as 6 bytes) since sinceMs.
LinkHistory ReadLinkHistory(const QString& path, const uint8_t first[6], const uint8_t second[6],
                            qint64 sinceMs);

}  // namespace zentrivo
