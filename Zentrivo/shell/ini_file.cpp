#include "ini_file.h"

#include <QFile>
#include <QSaveFile>

namespace zentrivo {

namespace {

bool IsSectionLine(const QString& trimmed) {
    return trimmed.startsWith(u'[') && trimmed.contains(u']');
}

QString SectionName(const QString& trimmed) {
    const qsizetype close = trimmed.indexOf(u']');
    return trimmed.mid(1, close - 1).trimmed();
}

// Key of a "key=value" line, or a null string for anything else (comments, blank lines).
QString KeyOf(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';')) {
        return {};
    }
    const qsizetype eq = trimmed.indexOf(u'=');
    if (eq <= 0) {
        return {};
    }
    return trimmed.left(eq).trimmed();
}

QString ValueOf(const QString& line) {
    return line.mid(line.indexOf(u'=') + 1).trimmed();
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

}  // namespace

bool IniFile::Load(const QString& path) {
    lines_.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ = text.split(u'\n');
    if (!lines_.isEmpty() && lines_.last().isEmpty()) {
        lines_.removeLast();  // the final newline does not start another line
    }
    return true;
}

bool IniFile::Save(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const QString& line : lines_) {
        file.write(line.toUtf8());
        file.write("\n");
    }
    return file.commit();
}

int IniFile::FindSection(const QString& section) const {
    for (int i = 0; i < lines_.size(); ++i) {
        const QString trimmed = lines_.at(i).trimmed();
        if (IsSectionLine(trimmed) && SectionName(trimmed) == section) {
            return i;
        }
    }
    return -1;
}

int IniFile::SectionEnd(int sectionLine) const {
    int end = sectionLine + 1;
    while (end < lines_.size() && !IsSectionLine(lines_.at(end).trimmed())) {
        ++end;
    }
    return end;
}

int IniFile::FindKey(int sectionLine, const QString& key) const {
    const int end = SectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i) {
        if (KeyOf(lines_.at(i)) == key) {
            return i;
        }
    }
    return -1;
}

std::optional<QString> IniFile::RawValue(const QString& section, const QString& key) const {
    const int sectionLine = FindSection(section);
    if (sectionLine < 0) {
        return std::nullopt;
    }
    const int keyLine = FindKey(sectionLine, key);
    if (keyLine < 0) {
        return std::nullopt;
    }
    return ValueOf(lines_.at(keyLine));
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

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QString line = key + u'=' + value;
    int sectionLine = FindSection(section);
    if (sectionLine < 0) {
        lines_.append(u'[' + section + u']');
        lines_.append(line);
        return;
    }
    const int keyLine = FindKey(sectionLine, key);
    if (keyLine >= 0) {
        lines_[keyLine] = line;
        return;
    }
    // Append after the section's last non-blank line, so that a blank line separating it from
    // the next section stays where it is.
    int insertAt = SectionEnd(sectionLine);
    while (insertAt > sectionLine + 1 && lines_.at(insertAt - 1).trimmed().isEmpty()) {
        --insertAt;
    }
    lines_.insert(insertAt, line);
}

}  // namespace zentrivo
