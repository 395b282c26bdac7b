// A small INI reader/writer with private-profile semantics: values are found by section and
// key, one pair of double quotes enclosing a whole value is dropped on read, a written key
// replaces its line in place (or is appended to its section), and every other byte of the file
// — comments, other sections, lines that are not UTF-8, CRLF line ends, a byte-order mark —
// is written back exactly as it was read. Values are UTF-8.
//
// The file is never reached through a symbolic link: loading refuses a link, and saving writes
// a new file beside it and renames it into place, so a link planted at the path is replaced,
// never followed.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zentrivo {

class IniFile {
public:
    // The file holds a handful of settings and at most 32 devices: a few KiB. Anything past
    // this is not ours to parse (and would stall start-up).
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    enum class LoadStatus {
        kLoaded,
        kMissing,     // no file at the path: reads as empty
        kLink,        // the path is a symbolic link: refused
        kNotRegular,  // a directory, a pipe, a device: refused
        kTooLarge,    // over kMaxFileSize: refused
        kUnreadable,  // no right to read it, or a read error
    };

    // Reads the file; anything but kLoaded leaves the file empty.
    LoadStatus Load(const QString& path);

    // Writes the whole file atomically through a temporary file in the same directory. An
    // existing file keeps its mode (and owner, where the process may set it); a new one is
    // readable and writable by its owner only (it holds device passwords). Refuses (false)
    // when the path is a symbolic link or not a regular file, or the file could not be written.
    bool Save(const QString& path) const;

    // The value as the platform's profile reader returns it: trimmed, one enclosing pair of
    // double quotes dropped, cut to maxLength UTF-16 units; fallback when the key is missing.
    QString ReadString(const QString& section, const QString& key, const QString& fallback,
                       int maxLength = 511) const;

    // Leading decimal integer of the value (optional sign); 0 when the value has no digits,
    // fallback when the key is missing.
    int ReadInt(const QString& section, const QString& key, int fallback) const;

    void WriteString(const QString& section, const QString& key, const QString& value);

    // The file as Save would write it.
    QByteArray Serialize() const;

private:
    enum class Ending : uint8_t { kNone, kLf, kCrLf };
    // A line is a slice of the bytes read, or (own >= 0) a text this object wrote. Slices keep
    // a large file's line table small.
    struct Line {
        int32_t start = 0;
        int32_t length = 0;
        int32_t own = -1;
        Ending ending = Ending::kNone;
    };
    // Lines from a "[name]" line (lines[0]) up to the next one. The first section holds the
    // lines before any "[name]" line and has no header.
    struct Section {
        std::vector<Line> lines;
    };

    void Parse();
    QByteArrayView Text(const Line& line) const;
    const Section* FindSection(const QString& section) const;
    // Index of the key's line inside the section, or -1.
    int FindKey(const Section& section, QByteArrayView key) const;
    std::optional<QString> RawValue(const QString& section, const QString& key) const;
    Line OwnLine(const QByteArray& text);
    // Gives the file's last line an ending, so that a line can follow it.
    void EndLastLine();

    QByteArray bytes_;  // the file as read, without its byte-order mark
    bool byteOrderMark_ = false;
    Ending newLineEnding_ = Ending::kLf;  // the file's own: the first line end it has
    std::vector<QByteArray> ownTexts_;
    std::vector<Section> sections_;
    QHash<QByteArray, int> sectionIndex_;  // first section of each name
};

}  // namespace zentrivo
