#include "history_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <memory>

namespace zentrivo {

namespace {

// Each stored row: the sender, the sample's time, and one 8-byte entry per receiver (its
// address, then the rate low byte first; 0xFFFF is a rate the sender could not tell).
constexpr const char* kQuery =
    "SELECT t, src, rates FROM views WHERE src IN (?2, ?3) AND t >= ?1 ORDER BY t";
constexpr int kEntryBytes = 8;
constexpr int kUnknownRate = 0xFFFF;

// Addresses are stored as 48-bit integers.
qint64 MacNumber(const uint8_t* mac) {
    qint64 n = 0;
    for (int i = 0; i < 6; ++i) {
        n = (n << 8) | mac[i];
    }
    return n;
}

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

LinkHistory Unreadable(sqlite3* db) {
    LinkHistory history;
    history.status = LinkHistory::kUnreadable;
    history.error =
        db != nullptr ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
    return history;
}

// The rate towards `to` in one stored row, if the row has an entry for it.
std::optional<std::optional<int>> RateTowards(const uint8_t* blob, int size, qint64 to) {
    for (int at = 0; blob != nullptr && at + kEntryBytes <= size; at += kEntryBytes) {
        if (MacNumber(blob + at) == to) {
            const int rate = blob[at + 6] | blob[at + 7] << 8;
            return rate == kUnknownRate ? std::optional<int>() : std::optional<int>(rate);
        }
    }
    return std::nullopt;
}

}  // namespace

QString DefaultHistoryPath() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!base.startsWith(u'/')) {
        base = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return base + QStringLiteral("/ferrovex/history.sqlite");
}

LinkHistory ReadLinkHistory(const QString& path, const uint8_t first[6], const uint8_t second[6],
                            qint64 sinceMs) {
    // SQLite would make an empty file where none is when asked to write; read-only it would
    // only fail, but the user is better told that there is no history yet.
    if (!QFileInfo(path).isFile()) {
        return LinkHistory{};
    }
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, CloseDatabase> db(raw);
    if (opened != SQLITE_OK) {
        return Unreadable(db.get());
    }
    // A watch that is storing a sample holds the database for a moment.
    sqlite3_busy_timeout(db.get(), 2000);
    sqlite3_stmt* rawStatement = nullptr;
    if (sqlite3_prepare_v2(db.get(), kQuery, -1, &rawStatement, nullptr) != SQLITE_OK) {
        return Unreadable(db.get());
    }
    const std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(rawStatement);
    const qint64 a = MacNumber(first);
    const qint64 b = MacNumber(second);
    sqlite3_bind_int64(statement.get(), 1, sinceMs);
    sqlite3_bind_int64(statement.get(), 2, a);
    sqlite3_bind_int64(statement.get(), 3, b);
    LinkHistory history;
    history.status = LinkHistory::kRead;
    int step;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const qint64 time = sqlite3_column_int64(statement.get(), 0);
        const bool fromFirst = sqlite3_column_int64(statement.get(), 1) == a;
        const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(statement.get(), 2));
        const int size = sqlite3_column_bytes(statement.get(), 2);
        // A sample in which the other device was not on the map has no entry for it.
        if (const auto rate = RateTowards(blob, size, fromFirst ? b : a)) {
            (fromFirst ? history.forward : history.backward).push_back({time, *rate});
        }
    }
    if (step != SQLITE_DONE) {
        return Unreadable(db.get());
    }
    return history;
}

}  // namespace zentrivo
