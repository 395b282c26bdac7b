// A small INI reader/writer with private-profile semantics: values are found by section and
// key, one pair of double quotes enclosing a whole value is dropped on read, a written key
// replaces its line in place (or is appended to its section), and every other line of the file
// — comments, other sections, sections nobody reads any more — is kept exactly as it was.
// Files are UTF-8.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zentrivo {

class IniFile {
public:
    // Reads the file; a missing or unreadable file reads as empty. Returns false when the file
    // could not be opened.
    bool Load(const QString& path);

    // Writes the whole file atomically, readable and writable by its owner only (it holds
    // device passwords). Returns false when the file could not be written.
    bool Save(const QString& path) const;

    // The value as the platform's profile reader returns it: trimmed, one enclosing pair of
    // double quotes dropped, cut to maxLength UTF-16 units; fallback when the key is missing.
    QString ReadString(const QString& section, const QString& key, const QString& fallback,
                       int maxLength = 511) const;

    // Leading decimal integer of the value (optional sign); 0 when the value has no digits,
    // fallback when the key is missing.
    int ReadInt(const QString& section, const QString& key, int fallback) const;

    void WriteString(const QString& section, const QString& key, const QString& value);

    const QStringList& Lines() const { return lines_; }

private:
    // Index of the "[section]" line, or -1.
    int FindSection(const QString& section) const;
    // Index one past the last line that belongs to the section starting at sectionLine.
    int SectionEnd(int sectionLine) const;
    // Index of the key's line inside the section, or -1.
    int FindKey(int sectionLine, const QString& key) const;
    std::optional<QString> RawValue(const QString& section, const QString& key) const;

    QStringList lines_;
};

}  // namespace zentrivo
