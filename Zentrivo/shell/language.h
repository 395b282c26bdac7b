// Zentrivo speaks Chinese (the language its texts are written in) or English. Which one is
// decided once at start: the language remembered in config.ini when the user chose one in the
// tray menu, else the user's locale (Chinese for a Chinese locale, English for any other).
#pragma once

#include <QString>
#include <QStringList>

namespace zentrivo {

// The two languages, as config.ini stores them.
inline constexpr const char* kChinese = "zh";
inline constexpr const char* kEnglish = "en";

// kChinese or kEnglish: stored when it is one of them, else by the first of uiLanguages (as
// QLocale::system().uiLanguages() lists LANGUAGE, LC_ALL, LC_MESSAGES and LANG) that names one
// of ours, else English.
QString ChooseLanguage(const QString& stored, const QStringList& uiLanguages);

// Installs the program's translation for language (none for Chinese, its source language) and
// Qt's own (qtbase_<language>.qm from Qt's translations directory), replacing what an earlier
// call installed. Returns false when the program's translation could not be loaded.
bool InstallLanguage(const QString& language);

// The language InstallLanguage installed last (kChinese before any call).
QString CurrentLanguage();

// Han characters are drawn from a Simplified Chinese face wherever the program's fonts lack
// them, whatever the locale: left to the system, an English locale draws them in the Japanese
// variant of the CJK font. Returns the face chosen (empty when none is installed).
QString PreferSimplifiedChineseGlyphs(const QStringList& families);

// sourceText (a text of context) as language shows it, whatever language is installed: the
// tray menu's notice says in both languages when a change takes effect.
QString TextIn(const QString& language, const char* context, const char* sourceText);

}  // namespace zentrivo
