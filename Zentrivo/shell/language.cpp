#include "language.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace zentrivo {

namespace {

// The program's translations are compiled into its resources (see Zentrivo/CMakeLists.txt).
QString ProgramTranslation(const QString& language) {
    return QStringLiteral(":/i18n/zentrivo_") + language + QStringLiteral(".qm");
}

// Qt's translations are named by locale; Chinese is the simplified one the program is written in.
QString QtTranslationName(const QString& language) {
    return language == QLatin1String(kChinese) ? QStringLiteral("qtbase_zh_CN")
                                               : QStringLiteral("qtbase_") + language;
}

struct Installed {
    QString language = QString::fromLatin1(kChinese);
    std::unique_ptr<QTranslator> program;
    std::unique_ptr<QTranslator> qt;
};

Installed& Current() {
    static Installed installed;
    return installed;
}

}  // namespace

QString ChooseLanguage(const QString& stored, const QStringList& uiLanguages) {
    if (stored == QLatin1String(kChinese) || stored == QLatin1String(kEnglish)) {
        return stored;
    }
    // The first language the user listed that is one of ours; "C" and "POSIX" name none.
    for (const QString& name : uiLanguages) {
        const QString code = name.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
        if (code == QLatin1String(kChinese)) {
            return QString::fromLatin1(kChinese);
        }
        if (code == QLatin1String(kEnglish)) {
            return QString::fromLatin1(kEnglish);
        }
    }
    return QString::fromLatin1(kEnglish);
}

bool InstallLanguage(const QString& language) {
    Installed& installed = Current();
    for (auto* translator : {installed.program.get(), installed.qt.get()}) {
        if (translator != nullptr) {
            QCoreApplication::removeTranslator(translator);
        }
    }
    installed.program.reset();
    installed.qt.reset();
    installed.language = language;

    bool loaded = true;
    if (language != QLatin1String(kChinese)) {
        installed.program = std::make_unique<QTranslator>();
        loaded = installed.program->load(ProgramTranslation(language));
        if (loaded) {
            QCoreApplication::installTranslator(installed.program.get());
        } else {
            installed.program.reset();
        }
    }
    // Qt's own dialogs (the file dialog) in the same language; without Debian's translations
    // package they stay in Qt's English.
    installed.qt = std::make_unique<QTranslator>();
    if (installed.qt->load(QtTranslationName(language),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(installed.qt.get());
    } else {
        installed.qt.reset();
    }
    return loaded;
}

QString PreferSimplifiedChineseGlyphs(const QStringList& families) {
    // Faces made for Simplified Chinese, best first; any other face that says it writes it
    // after them.
    static const QStringList kPreferred = {
        QStringLiteral("Noto Sans CJK SC"),    QStringLiteral("Source Han Sans SC"),
        QStringLiteral("Source Han Sans CN"),  QStringLiteral("Noto Sans SC"),
        QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei")};
    const QStringList installed = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    QString face;
    for (const QString& name : kPreferred) {
        if (installed.contains(name, Qt::CaseInsensitive)) {
            face = name;
            break;
        }
    }
    if (face.isEmpty()) {
        for (const QString& name : installed) {
            if (name.contains(QLatin1String(" SC")) || name.contains(QLatin1String(" CN"))) {
                face = name;
                break;
            }
        }
    }
    if (face.isEmpty()) {
        return {};
    }
    // A family's substitutes are the faces it is looked for in, in order, and its missing
    // glyphs are taken from those after the one found. The face the family resolves to now
    // (Liberation Sans for Arial, say) stays first, so Latin text looks as it did; the Chinese
    // face follows it.
    for (const QString& family : families) {
        const QString resolved = QFontInfo(QFont(family)).family();
        QStringList substitutes = QFont::substitutes(family);
        substitutes.removeAll(face);
        substitutes.removeAll(resolved);
        substitutes.prepend(face);
        if (resolved != face) {
            substitutes.prepend(resolved);
        }
        QFont::insertSubstitutions(family, substitutes);
    }
    return face;
}

QString CurrentLanguage() {
    return Current().language;
}

QString TextIn(const QString& language, const char* context, const char* sourceText) {
    if (language == QLatin1String(kChinese)) {
        return QString::fromUtf8(sourceText);
    }
    QTranslator translator;
    if (translator.load(ProgramTranslation(language))) {
        const QString text = translator.translate(context, sourceText);
        if (!text.isEmpty()) {
            return text;
        }
    }
    return QString::fromUtf8(sourceText);
}

}  // namespace zentrivo
