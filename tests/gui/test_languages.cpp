// Zentrivo in Chinese and in English: how the language is chosen and remembered, and that every
// page and dialog shows its texts whole in both languages.
#include <QAbstractButton>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QLabel>
#include <QMenu>
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/zentrivo_dlg.h"
#include "controls/line_label.h"
#include "controls/plc_button.h"
#include "controls/resources.h"
#include "controls/small_dialogs.h"
#include "every_window.h"
#include "fake_entry_points.h"
#include "pages/link_history.h"
#include "pages/map_view.h"
#include "pages/pages.h"
#include "pages/plc_add_dev_dlg.h"
#include "pages/status_dlg.h"
#include "pages/system_dlg.h"
#include "pages/upgrade_dlg.h"
#include "shell/capture_rights.h"
#include "shell/language.h"
#include "shell/outcomes.h"
#include "shell/workers.h"
#include "window_helpers.h"

using namespace zentrivo;

namespace {

using every_window::Dialogs;
using window_test::MakeWindow;
using window_test::WriteConfig;

QByteArray ReadConfig(const fake::ScopedCurrentDir& dir) {
    QFile file(dir.file(QStringLiteral("config.ini")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether text, laid out in rect with flags and metrics, shows whole: as wide as rect at most,
// in no more lines than rect holds. Lines are counted, not pixels: where the type falls back
// to a CJK face, a line is taller than the widget's own font says, and a one-line label as
// tall as that font still shows every glyph whole.
bool Fits(const QFontMetrics& metrics, const QRect& rect, int flags, const QString& text) {
    const QRect needed = metrics.boundingRect(rect, flags, text);
    const QRect unbounded(0, 0, 1 << 20, 1 << 20);
    const int line = std::max(
        1, metrics.boundingRect(unbounded, Qt::AlignLeft, text.section(u'\n', 0, 0)).height());
    const int lines = (needed.height() + line / 2) / line;
    return needed.width() <= rect.width() && lines <= std::max(1, rect.height() / line);
}

// The text of widget when part of it is cut off; empty when it shows whole (or has none).
QString CutText(QWidget* widget) {
    if (auto* button = qobject_cast<CPLCButton*>(widget)) {
        const CPLCButton::Caption& caption = button->caption();
        const bool whole = caption.text.isEmpty() ||
                           Fits(QFontMetrics(button->CaptionFont()),
                                caption.area.adjusted(2, 0, -2, 0), Qt::AlignCenter, caption.text);
        return whole ? QString() : caption.text;
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText) {
            return {};
        }
        const int margin = label->margin();
        const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        const int flags = int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
        // A label that elides shows its start and an ellipsis (the whole in its tool tip):
        // what it draws must fit, and it must say that it is not all.
        auto* line = qobject_cast<CLineLabel*>(label);
        if (line != nullptr && line->elides()) {
            const QString shown = line->shownText();
            const bool marked = shown == label->text() || shown.endsWith(QChar(0x2026));
            return marked && Fits(label->fontMetrics(), room, flags, shown) ? QString()
                                                                            : label->text();
        }
        return Fits(label->fontMetrics(), room, flags, label->text()) ? QString() : label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {  // check boxes, radio buttons
        // One line each: the indicator and the text must fit the width.
        const bool whole =
            button->text().isEmpty() || button->sizeHint().width() <= button->width();
        return whole ? QString() : button->text();
    }
    return {};
}

// Every text under top that is cut, with the widget's class for the failure message. Hidden
// widgets count too: a notice that shows only when something goes wrong (the adapter busy, no
// device) already holds its text.
QStringList CutTexts(QWidget* top) {
    QStringList cut;
    const auto widgets = top->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const QString text = CutText(widget);
        if (!text.isEmpty()) {
            cut.append(QStringLiteral("%1 %2x%3: %4")
                           .arg(QString::fromLatin1(widget->metaObject()->className()))
                           .arg(widget->width())
                           .arg(widget->height())
                           .arg(text));
        }
    }
    return cut;
}

}  // namespace

class LanguagesTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { InitResources(); }
    void init() { fake::Reset(); }
    void cleanup() { QTRY_COMPARE(LiveWorkers(), 0); }

    void choosesByStoredChoiceThenLocale_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<QString>("expected");
        const QString zh = QString::fromLatin1(kChinese);
        const QString en = QString::fromLatin1(kEnglish);
        QTest::newRow("Chinese locale") << QString() << QStringList{"zh-CN", "zh"} << zh;
        QTest::newRow("Taiwanese locale") << QString() << QStringList{"zh-TW"} << zh;
        QTest::newRow("English locale") << QString() << QStringList{"en-GB", "en"} << en;
        QTest::newRow("German locale") << QString() << QStringList{"de-DE", "de"} << en;
        QTest::newRow("German, then Chinese") << QString() << QStringList{"de-DE", "zh-CN"} << zh;
        QTest::newRow("no locale") << QString() << QStringList{} << en;
        QTest::newRow("chosen English over Chinese locale") << en << QStringList{"zh-CN"} << en;
        QTest::newRow("chosen Chinese over English locale") << zh << QStringList{"en-US"} << zh;
        QTest::newRow("unknown choice: locale") << "fr" << QStringList{"zh-CN"} << zh;
    }
    void choosesByStoredChoiceThenLocale() {
        QFETCH(QString, stored);
        QFETCH(QStringList, uiLanguages);
        QFETCH(QString, expected);
        QCOMPARE(ChooseLanguage(stored, uiLanguages), expected);
    }

    // ctest runs this with LANGUAGE=en: with nothing chosen, the window speaks English.
    void englishLocaleGivesEnglish() {
        QVERIFY(QLocale::system().uiLanguages().value(0).startsWith(QLatin1String("en")));
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        QCOMPARE(CurrentLanguage(), QString::fromLatin1(kEnglish));
        auto* statusTab = window->findChild<CPLCButton*>(QStringLiteral("tab_status"));
        QVERIFY(statusTab);
        QCOMPARE(statusTab->caption().text, QStringLiteral("Status"));
        QCOMPARE(CZentrivoDlg::NoticeText(1), QStringLiteral("Settings applied"));
        // Qt's own dialogs follow: its English needs no translation, its Chinese one does.
        QVERIFY(InstallLanguage(QString::fromLatin1(kChinese)));
        QCOMPARE(CZentrivoDlg::NoticeText(1), QStringLiteral("设置成功"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("打开"));
    }

    // The tray menu's choice lands in config.ini as a new key beside the old ones, and the next
    // start speaks it whatever the locale.
    void menuChoiceIsRemembered() {
        fake::ScopedCurrentDir dir;
        WriteConfig(dir,
                    "[GLOBAL]\nNetWorkName=\"Home\"\ndeviceNum=0\nnotAskAgain=0\n"
                    "isClosed=0\n");
        {
            auto window = MakeWindow();
            QVERIFY(window);
            QVERIFY(window->store().language().isEmpty());  // an old file: the locale decides
            QMenu* languages = nullptr;
            for (QAction* action : window->trayMenu()->actions()) {
                if (action->menu() != nullptr) {
                    languages = action->menu();
                }
            }
            QVERIFY(languages);
            QCOMPARE(languages->title(), QStringLiteral("语言 / Language"));
            QAction* chinese = languages->actions().value(0);
            QVERIFY(chinese);
            QCOMPARE(chinese->text(), QStringLiteral("中文"));
            QStringList notices;
            QTimer::singleShot(0, [&notices] {
                if (auto* notice = qobject_cast<CPLCMsgDlg*>(QApplication::activeModalWidget())) {
                    notices.append(notice->text());
                    notice->accept();
                }
            });
            chinese->trigger();
            // Told in the language of now and in the chosen one.
            QCOMPARE(notices, QStringList{QStringLiteral(
                                  "Zentrivo uses the chosen language from its next start.\n"
                                  "下次启动 Zentrivo 时将使用所选语言。")});
        }
        const QByteArray saved = ReadConfig(dir);
        QVERIFY2(saved.contains("Language=zh"), saved.constData());
        QVERIFY(saved.contains("NetWorkName=\"Home\""));
        auto again = MakeWindow();
        QVERIFY(again);
        QCOMPARE(again->store().language(), QString::fromLatin1(kChinese));
        QCOMPARE(CurrentLanguage(), QString::fromLatin1(kChinese));
        auto* statusTab = again->findChild<CPLCButton*>(QStringLiteral("tab_status"));
        QCOMPARE(statusTab->caption().text, QStringLiteral("状态"));
    }

    void everyTextFits_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << QString::fromLatin1(kChinese);
        QTest::newRow("en") << QString::fromLatin1(kEnglish);
    }
    void everyTextFits() {
        QFETCH(QString, language);
        fake::ScopedCurrentDir dir;
        WriteConfig(dir, "[GLOBAL]\nLanguage=" + language.toLatin1() + "\n");
        auto window = MakeWindow();
        QVERIFY(window);
        QCOMPARE(CurrentLanguage(), language);
        QStringList cut;
        every_window::VisitEveryWindow(window.get(), [&cut](const QString& name, QWidget* top) {
            for (const QString& text : CutTexts(top)) {
                cut.append(QStringLiteral("%1: %2").arg(name, text));
            }
        });
        // The pages' hints show only when something is wrong: each with each of its texts.
        const QStringList hints = {NoDeviceHint(true), NoDeviceHint(false), AdapterBusyText()};
        for (QLabel* hint :
             {window->networkPage()->noDeviceHint(), window->statusPage()->noDeviceHint()}) {
            for (const QString& text : hints) {
                hint->setText(text);
                const QString shown = CutText(hint);
                if (!shown.isEmpty()) {
                    cut.append(QStringLiteral("hint of %1 %2x%3: %4")
                                   .arg(hint->parentWidget()->objectName())
                                   .arg(hint->width())
                                   .arg(hint->height())
                                   .arg(shown));
                }
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }

    // Han characters come from a Simplified Chinese face under this English locale too, not
    // from the Japanese variant the system picks for an English locale.
    void chineseIsDrawnInItsOwnGlyphs() {
        fake::ScopedCurrentDir dir;
        auto window = MakeWindow();
        QVERIFY(window);
        const QStringList simplified = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        if (std::none_of(simplified.begin(), simplified.end(),
                         [](const QString& f) { return f.contains(QLatin1String(" SC")); })) {
            QSKIP("no Simplified Chinese face is installed");
        }
        QFont arial(QStringLiteral("Arial"));
        arial.setPixelSize(16);
        // Latin text keeps the face it had: the Chinese one only fills in what it lacks.
        QVERIFY(!QFontInfo(arial).family().contains(QLatin1String("CJK"), Qt::CaseInsensitive));
        for (const QFont& font : {arial, QApplication::font()}) {
            QTextLayout layout(QStringLiteral("网络设置"), font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            QVERIFY(!runs.isEmpty());
            const QString face = runs.first().rawFont().familyName();
            QVERIFY2(face.contains(QLatin1String(" SC"), Qt::CaseInsensitive) ||
                         face.contains(QLatin1String(" CN"), Qt::CaseInsensitive),
                     qPrintable(face));
        }
    }
};

QTEST_MAIN(LanguagesTest)
#include "test_languages.moc"
