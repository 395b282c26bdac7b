#include "ini_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zentrivo {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Lines are looked at through views into the bytes read: a large file costs no copies.
bool IsSectionLine(QByteArrayView trimmed) {
    return trimmed.startsWith('[') && trimmed.contains(']');
}

QByteArrayView SectionName(QByteArrayView trimmed) {
    return trimmed.sliced(1, trimmed.indexOf(']') - 1).trimmed();
}

// Key of a "key=value" line, or an empty view for anything else (comments, blank lines).
QByteArrayView KeyOf(QByteArrayView line) {
    const QByteArrayView trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(';')) {
        return {};
    }
    const qsizetype eq = trimmed.indexOf('=');
    return eq <= 0 ? QByteArrayView() : trimmed.first(eq).trimmed();
}

// A key for looking a section up by a name seen in the file, without copying it.
QByteArray LookupKey(QByteArrayView name) {
    return QByteArray::fromRawData(name.data(), name.size());
}

// Cuts to at most maxLength UTF-16 units without splitting a surrogate pair.
QString CutToLength(const QString& text, int maxLength) {
    if (text.size() <= maxLength) {
        return text;
    }
    qsizetype cut = maxLength;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut);
}

// Closes the descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Reads at most limit + 1 bytes, so that a file that grew past the limit shows as too large.
std::optional<QByteArray> ReadUpTo(int fd, qint64 limit) {
    QByteArray bytes;
    bytes.resize(limit + 1);
    qint64 total = 0;
    while (total < bytes.size()) {
        const ssize_t got =
            ::read(fd, bytes.data() + total, static_cast<size_t>(bytes.size() - total));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    bytes.truncate(total);
    return bytes;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t put =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        written += put;
    }
    return true;
}

}  // namespace

IniFile::LoadStatus IniFile::Load(const QString& path) {
    *this = IniFile();
    // O_NOFOLLOW: a link at the path is refused, not read through. O_NONBLOCK: a pipe planted
    // there cannot hold the open (it is refused below as not a regular file).
    Descriptor file(::open(QFile::encodeName(path).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        switch (errno) {
            case ENOENT:
                return LoadStatus::kMissing;
            case ELOOP:
                return LoadStatus::kLink;
            default:
                return LoadStatus::kUnreadable;
        }
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        return LoadStatus::kUnreadable;
    }
    if (!S_ISREG(status.st_mode)) {
        return LoadStatus::kNotRegular;
    }
    if (status.st_size > kMaxFileSize) {
        return LoadStatus::kTooLarge;
    }
    std::optional<QByteArray> bytes = ReadUpTo(file.get(), kMaxFileSize);
    if (!bytes) {
        return LoadStatus::kUnreadable;
    }
    if (bytes->size() > kMaxFileSize) {
        return LoadStatus::kTooLarge;
    }
    bytes_ = std::move(*bytes);
    if (bytes_.startsWith(kByteOrderMark)) {
        byteOrderMark_ = true;
        bytes_.remove(0, 3);
    }
    Parse();
    return LoadStatus::kLoaded;
}

void IniFile::Parse() {
    sections_.assign(1, Section{});
    bool endingSeen = false;
    qsizetype start = 0;
    while (start < bytes_.size()) {
        const qsizetype newline = bytes_.indexOf('\n', start);
        const qsizetype end = newline < 0 ? bytes_.size() : newline;
        Line line;
        line.start = static_cast<int32_t>(start);
        line.ending = newline < 0 ? Ending::kNone : Ending::kLf;
        if (newline >= 0 && end > start && bytes_.at(end - 1) == '\r') {
            line.ending = Ending::kCrLf;
        }
        line.length = static_cast<int32_t>(end - start - (line.ending == Ending::kCrLf ? 1 : 0));
        if (!endingSeen && line.ending != Ending::kNone) {
            newLineEnding_ = line.ending;
            endingSeen = true;
        }
        const QByteArrayView trimmed = Text(line).trimmed();
        if (IsSectionLine(trimmed)) {
            const QByteArrayView name = SectionName(trimmed);
            sections_.emplace_back();
            if (!sectionIndex_.contains(LookupKey(name))) {
                sectionIndex_.insert(name.toByteArray(), static_cast<int>(sections_.size() - 1));
            }
        }
        sections_.back().lines.push_back(line);
        start = newline < 0 ? bytes_.size() : newline + 1;
    }
}

QByteArrayView IniFile::Text(const Line& line) const {
    if (line.own >= 0) {
        return ownTexts_[static_cast<size_t>(line.own)];
    }
    return QByteArrayView(bytes_).sliced(line.start, line.length);
}

QByteArray IniFile::Serialize() const {
    QByteArray out;
    out.reserve(bytes_.size() + 3 + 64 * static_cast<qsizetype>(ownTexts_.size()));
    if (byteOrderMark_) {
        out.append(kByteOrderMark);
    }
    for (const Section& section : sections_) {
        for (const Line& line : section.lines) {
            out.append(Text(line));
            if (line.ending == Ending::kCrLf) {
                out.append("\r\n");
            } else if (line.ending == Ending::kLf) {
                out.append('\n');
            }
        }
    }
    return out;
}

bool IniFile::Save(const QString& path) const {
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    mode_t mode = S_IRUSR | S_IWUSR;
    const bool existed = ::lstat(name.constData(), &status) == 0;
    if (existed) {
        if (!S_ISREG(status.st_mode)) {
            return false;  // a link (never written through), a directory, a pipe
        }
        mode = status.st_mode & 07777;
    } else if (errno != ENOENT) {
        return false;
    }
    // mkostemp creates the file exclusively: nothing planted under the temporary name is
    // opened. rename then replaces whatever is at the path itself, a link included.
    QByteArray temporary = name + ".XXXXXX";
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return false;
    }
    if (existed) {
        // Only root can give the file back to another owner; for anyone else this is a no-op
        // or fails harmlessly.
        [[maybe_unused]] const int owned = ::fchown(file.get(), status.st_uid, status.st_gid);
    }
    const bool written = ::fchmod(file.get(), mode) == 0 && WriteAll(file.get(), Serialize()) &&
                         ::fsync(file.get()) == 0 && file.Close();
    if (!written || ::rename(temporary.constData(), name.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

const IniFile::Section* IniFile::FindSection(const QString& section) const {
    const auto found = sectionIndex_.constFind(section.toUtf8());
    return found == sectionIndex_.cend() ? nullptr : &sections_[static_cast<size_t>(*found)];
}

int IniFile::FindKey(const Section& section, QByteArrayView key) const {
    for (size_t i = 1; i < section.lines.size(); ++i) {
        if (KeyOf(Text(section.lines[i])) == key) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::optional<QString> IniFile::RawValue(const QString& section, const QString& key) const {
    const Section* found = FindSection(section);
    if (found == nullptr) {
        return std::nullopt;
    }
    const int keyLine = FindKey(*found, key.toUtf8());
    if (keyLine < 0) {
        return std::nullopt;
    }
    const QByteArrayView line = Text(found->lines[static_cast<size_t>(keyLine)]);
    return QString::fromUtf8(line.sliced(line.indexOf('=') + 1)).trimmed();
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& fallback,
                            int maxLength) const {
    std::optional<QString> value = RawValue(section, key);
    if (!value) {
        return CutToLength(fallback, maxLength);
    }
    QString text = *value;
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        text = text.mid(1, text.size() - 2);
    }
    return CutToLength(text, maxLength);
}

int IniFile::ReadInt(const QString& section, const QString& key, int fallback) const {
    const std::optional<QString> value = RawValue(section, key);
    if (!value) {
        return fallback;
    }
    qsizetype pos = 0;
    bool negative = false;
    if (pos < value->size() && (value->at(pos) == u'-' || value->at(pos) == u'+')) {
        negative = value->at(pos) == u'-';
        ++pos;
    }
    long long number = 0;
    for (; pos < value->size() && value->at(pos).isDigit() && value->at(pos).unicode() < 128;
         ++pos) {
        number = number * 10 + (value->at(pos).unicode() - u'0');
        if (number > 0x7FFFFFFFLL) {
            number = 0x7FFFFFFFLL;  // saturate rather than wrap on absurd values
        }
    }
    return static_cast<int>(negative ? -number : number);
}

IniFile::Line IniFile::OwnLine(const QByteArray& text) {
    ownTexts_.push_back(text);
    Line line;
    line.own = static_cast<int32_t>(ownTexts_.size() - 1);
    line.ending = newLineEnding_;
    return line;
}

void IniFile::EndLastLine() {
    for (auto section = sections_.rbegin(); section != sections_.rend(); ++section) {
        if (!section->lines.empty()) {
            if (section->lines.back().ending == Ending::kNone) {
                section->lines.back().ending = newLineEnding_;
            }
            return;
        }
    }
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    if (sections_.empty()) {
        sections_.assign(1, Section{});  // a file never loaded: no lines before any section
    }
    const QByteArray keyBytes = key.toUtf8();
    const QByteArray text = keyBytes + '=' + value.toUtf8();
    const QByteArray sectionName = section.toUtf8();
    const auto found = sectionIndex_.constFind(sectionName);
    if (found == sectionIndex_.cend()) {
        EndLastLine();
        Section added;
        added.lines.push_back(OwnLine('[' + sectionName + ']'));
        added.lines.push_back(OwnLine(text));
        sections_.push_back(std::move(added));
        sectionIndex_.insert(sectionName, static_cast<int>(sections_.size() - 1));
        return;
    }
    Section& target = sections_[static_cast<size_t>(*found)];
    const int keyLine = FindKey(target, keyBytes);
    if (keyLine >= 0) {
        Line& line = target.lines[static_cast<size_t>(keyLine)];
        ownTexts_.push_back(text);
        line.own = static_cast<int32_t>(ownTexts_.size() - 1);  // its line end stays
        return;
    }
    // Append after the section's last non-blank line, so that a blank line separating it from
    // the next section stays where it is.
    size_t insertAt = target.lines.size();
    while (insertAt > 1 && Text(target.lines[insertAt - 1]).trimmed().isEmpty()) {
        --insertAt;
    }
    if (target.lines[insertAt - 1].ending == Ending::kNone) {
        target.lines[insertAt - 1].ending = newLineEnding_;  // it was the file's last line
    }
    target.lines.insert(target.lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                        OwnLine(text));
}

}  // namespace zentrivo
