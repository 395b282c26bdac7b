/*
 * Keeps samples of the link map in an SQLite database, using SQLite functions looked up at run
 * time through one shared table, Sqlite(), that every call goes through. A History owns one
 * connection. Its constructor makes the directory, opens the file, switches to WAL and creates the
 * schema before add, prune or read are used. add stores one row per sending device, holding a blob
 * of its rates to every other device, inside one transaction. read turns those blobs back into one
 * Sample per direction, optionally keeping only the two directions of one pair.
 */
#include "cli/history.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "cli/text.h"
#include "link/loaded_library.h"

namespace fvx::cli {
namespace {

// SQLite is loaded when a history is first opened: the tool's other commands start without
// mapping it. Every call we make, as X(name) for sqlite3_name:
// clang-format off
#define FERROVEX_SQLITE_CALLS(X)                                                           \
    X(open_v2) X(close) X(busy_timeout) X(errmsg) X(exec) X(prepare_v2) X(finalize)        \
    X(bind_int64) X(bind_blob) X(step) X(reset) X(column_int64) X(column_blob)             \
    X(column_bytes)
// clang-format on

struct SqliteCalls {
// Each field has the exact pointer type of the SQLite function of the same name, so every call
// through the table is checked against that function's own declaration.
#define FERROVEX_SQLITE_FIELD(name) decltype(&sqlite3_##name) name;
    FERROVEX_SQLITE_CALLS(FERROVEX_SQLITE_FIELD)
#undef FERROVEX_SQLITE_FIELD
};

// Throws std::runtime_error when SQLite cannot be loaded.
const SqliteCalls& Sqlite() {
    // The function-local static is built on the first call only. If the lambda throws, the static
    // stays unset, and the next call tries to load SQLite again.
    static const SqliteCalls loaded = [] {
        const LoadedLibrary library("libsqlite3.so.0");
        SqliteCalls calls{};
#define FERROVEX_SQLITE_RESOLVE(name) library.resolve("sqlite3_" #name, calls.name);
        FERROVEX_SQLITE_CALLS(FERROVEX_SQLITE_RESOLVE)
#undef FERROVEX_SQLITE_RESOLVE
        return calls;
    }();
    return loaded;
}

// One row per sample and sending device, its rates to every other device in one blob of
// 8-byte entries (the receiver's address, then the rate low byte first, 0xFFFF not known):
// a month of samples of a full network at one a minute is 1.4 million rows of 256 bytes,
// where a row per link would take tens of millions of rows and gigabytes.
constexpr std::size_t kEntryBytes = 8;

// Addresses are kept as 48-bit integers.
std::int64_t MacNumber(const std::uint8_t* mac) {
    // The address is packed first byte highest, so 00:B0:52:00:00:10 becomes 0x00B052000010. Six
    // bytes fill at most 48 bits, so the number is never negative.
    std::int64_t n = 0;
    for (int i = 0; i < 6; ++i)
        n = (n << 8) | mac[i];
    return n;
}

// This is the inverse of MacNumber: it fills the bytes from the last one, shifting the number
// right by eight each time.
std::string MacOfNumber(std::int64_t n) {
    std::uint8_t mac[6];
    for (int i = 5; i >= 0; --i, n >>= 8)
        mac[i] = static_cast<std::uint8_t>(n & 0xFF);
    return MacText(mac);
}

// A prepared statement that finalizes itself.
class Statement {
public:
    // A length of -1 makes SQLite read the SQL up to its terminating NUL. When preparing fails,
    // the constructor throws, so no Statement exists to finalize.
    Statement(sqlite3* db, const char* sql) {
        if (Sqlite().prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(Sqlite().errmsg(db));
    }
    ~Statement() { Sqlite().finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The table is keyed by (src, t), so storing the same device at the same time again replaces its
// row. The index on t serves the time ranges of prune and read.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS views(src INTEGER NOT NULL, t INTEGER NOT NULL, "
    "rates BLOB NOT NULL, PRIMARY KEY(src, t)) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS views_time ON views(t);";

// The row has one 8-byte entry per other device: the receiver's six address bytes, then the rate's
// low and high bytes. With 33 devices that gives 32 entries, or 256 bytes. Clamping the count
// keeps the loop inside the map's arrays.
std::vector<std::uint8_t> RowOf(const LinkMap& map, std::size_t from) {
    std::vector<std::uint8_t> row;
    const std::size_t n = std::min<std::size_t>(map.count, FERROVEX_MAP_MAX_DEVICES);
    for (std::size_t to = 0; to < n; ++to) {
        if (to == from)
            continue;
        row.insert(row.end(), map.devices[to].mac, map.devices[to].mac + 6);
        row.push_back(static_cast<std::uint8_t>(map.rates[from][to]));
        row.push_back(static_cast<std::uint8_t>(map.rates[from][to] >> 8));
    }
    return row;
}

// The samples of one stored row, optionally only the one towards `only`.
void Decode(std::int64_t t, std::int64_t src, const std::uint8_t* blob, std::size_t size,
            std::optional<std::int64_t> only, std::vector<History::Sample>& out) {
    const std::string from = MacOfNumber(src);
    // Only whole 8-byte entries are decoded. Trailing bytes are skipped, and an empty blob yields
    // no samples.
    for (std::size_t at = 0; at + kEntryBytes <= size; at += kEntryBytes) {
        const std::int64_t dst = MacNumber(blob + at);
        if (only && dst != *only)
            continue;
        // The bytes 0x2C 0x01 give 0x012C, which is 300 Mbit/s.
        const int rate = blob[at + 6] | blob[at + 7] << 8;
        out.push_back({t, from, MacOfNumber(dst),
                       rate == FERROVEX_RATE_UNKNOWN ? std::nullopt : std::optional(rate)});
    }
}

}  // namespace

std::string History::DefaultPath() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::filesystem::path base;
    // XDG_STATE_HOME counts only when it is an absolute path. An empty or relative value falls
    // back to HOME.
    if (state != nullptr && *state == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home != '/')
            throw std::runtime_error("neither XDG_STATE_HOME nor HOME names a directory");
        base = std::filesystem::path(home) / ".local" / "state";
    }
    return (base / "ferrovex" / "history.sqlite").string();
}

History::History(const std::string& path) : path_(path) {
    const auto dir = std::filesystem::path(path).parent_path();
    std::error_code error;
    // The mode 0700 is set only on a directory made here; a directory that already exists keeps
    // its mode.
    if (!dir.empty() && !std::filesystem::exists(dir, error)) {
        std::filesystem::create_directories(dir, error);
        if (error)
            throw std::runtime_error("cannot create \"" + dir.string() + "\": " + error.message());
        ::chmod(dir.c_str(), 0700);
    }
    // A handle is usually returned even when opening fails, and fail reports its message. A null
    // handle is reported as out of memory.
    if (Sqlite().open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        fail("cannot open");
    // watch and history may run at once: the reader waits for the writer's transaction.
    Sqlite().busy_timeout(db_, 5000);
    // A sample lost to a power cut costs one minute of history: commits need not wait for
    // the disk.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec(kSchema);
}

History::~History() {
    Sqlite().close(db_);
}

void History::fail(const std::string& what) const {
    const std::string reason = db_ != nullptr ? Sqlite().errmsg(db_) : "out of memory";
    throw std::runtime_error("history \"" + path_ + "\": " + what + ": " + reason);
}

void History::exec(const char* sql) const {
    if (Sqlite().exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot use the database");
}

void History::add(std::int64_t timeMs, const LinkMap& map) {
    // IMMEDIATE takes the write lock at the start, so a competing writer is waited for here, under
    // the busy timeout, and not partway through the inserts.
    exec("BEGIN IMMEDIATE");
    try {
        Statement insert(db_, "INSERT OR REPLACE INTO views(src, t, rates) VALUES(?, ?, ?)");
        sqlite3_stmt* st = insert.get();
        const std::size_t n = std::min<std::size_t>(map.count, FERROVEX_MAP_MAX_DEVICES);
        for (std::size_t i = 0; i < n; ++i) {
            const auto row = RowOf(map, i);
            Sqlite().bind_int64(st, 1, MacNumber(map.devices[i].mac));
            Sqlite().bind_int64(st, 2, timeMs);
            // SQLITE_TRANSIENT makes SQLite copy the blob, because `row` is destroyed at the end
            // of each pass of the loop.
            Sqlite().bind_blob(st, 3, row.data(), static_cast<int>(row.size()), SQLITE_TRANSIENT);
            if (Sqlite().step(st) != SQLITE_DONE)
                fail("cannot store a sample");
            // The reset lets the same prepared insert run again. Each pass rebinds all three
            // parameters.
            Sqlite().reset(st);
        }
        exec("COMMIT");
    } catch (...) {
        // Whatever threw, the transaction is rolled back so that no part of a sample stays stored,
        // and the original exception is passed on.
        Sqlite().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void History::prune(std::int64_t beforeMs) {
    Statement del(db_, "DELETE FROM views WHERE t < ?");
    Sqlite().bind_int64(del.get(), 1, beforeMs);
    if (Sqlite().step(del.get()) != SQLITE_DONE)
        fail("cannot forget old samples");
}

std::vector<History::Sample> History::read(
    std::int64_t sinceMs, const std::optional<std::pair<std::string, std::string>>& pair) const {
    std::int64_t a = 0, b = 0;
    if (pair) {
        std::uint8_t first[6], second[6];
        if (!ParseMac(pair->first, first) || !ParseMac(pair->second, second))
            throw std::runtime_error("a device address looks like 00:B0:52:00:00:10");
        a = MacNumber(first);
        b = MacNumber(second);
    }
    // The parameters are numbered, so ?1 is the start time in both queries. With a pair, the rows
    // sent by either device are read.
    Statement query(db_, pair ? "SELECT t, src, rates FROM views WHERE src IN (?2, ?3) AND "
                                "t >= ?1 ORDER BY t, src"
                              : "SELECT t, src, rates FROM views WHERE t >= ?1 ORDER BY t, src");
    sqlite3_stmt* st = query.get();
    Sqlite().bind_int64(st, 1, sinceMs);
    if (pair) {
        Sqlite().bind_int64(st, 2, a);
        Sqlite().bind_int64(st, 3, b);
    }
    std::vector<Sample> samples;
    int step;
    while ((step = Sqlite().step(st)) == SQLITE_ROW) {
        const std::int64_t src = Sqlite().column_int64(st, 1);
        const auto* blob = static_cast<const std::uint8_t*>(Sqlite().column_blob(st, 2));
        const auto size = static_cast<std::size_t>(Sqlite().column_bytes(st, 2));
        std::optional<std::int64_t> only;
        // For the row sent by a, only its entry towards b is kept, and for the row sent by b, only
        // its entry towards a.
        if (pair)
            only = src == a ? b : a;
        Decode(Sqlite().column_int64(st, 0), src, blob, size, only, samples);
    }
    // The loop stops on any result other than SQLITE_ROW; anything but SQLITE_DONE means the read
    // failed.
    if (step != SQLITE_DONE)
        fail("cannot read the samples");
    return samples;
}

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string TimeText(std::int64_t timeMs) {
    // The milliseconds are dropped, and gmtime_r renders the seconds as UTC, which the format
    // marks with Z.
    const std::time_t seconds = static_cast<std::time_t>(timeMs / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace fvx::cli
