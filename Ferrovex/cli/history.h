// The link history: every sample of the link map, kept in SQLite for a retention period so
// that `ferrovex history` and the desktop program can show how each link changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ferrovex.h"

struct sqlite3;

namespace fvx::cli {

class History {
public:
    struct Sample {
        std::int64_t timeMs;      // milliseconds since the epoch, UTC
        std::string from, to;     // "00:B0:52:00:00:10"
        std::optional<int> rate;  // Mbit/s from -> to; none when not known
    };

    // $XDG_STATE_HOME/ferrovex/history.sqlite, or ~/.local/state/ferrovex/history.sqlite.
    static std::string DefaultPath();

    // Opens the database at path, creating it and its directory (owner-only) when needed.
    // Throws std::runtime_error naming the file and what failed.
    explicit History(const std::string& path);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Stores every ordered pair of the map as one sample at timeMs, in one transaction.
    void add(std::int64_t timeMs, const LinkMap& map);
    // Forgets samples older than beforeMs.
    void prune(std::int64_t beforeMs);
    // Samples since sinceMs, oldest first; with a pair, only its two directions.
    std::vector<Sample> read(std::int64_t sinceMs,
                             const std::optional<std::pair<std::string, std::string>>& pair) const;

private:
    void exec(const char* sql) const;
    [[noreturn]] void fail(const std::string& what) const;
    sqlite3* db_ = nullptr;
    std::string path_;
};

// Milliseconds since the epoch, now.
std::int64_t NowMs();
// "2026-12-13T09:30:00Z"
std::string TimeText(std::int64_t timeMs);

}  // namespace fvx::cli
