// The four small modal dialogs used instead of the platform's message boxes.
#pragma once

#include <functional>

#include "skin_dialog.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;

namespace zentrivo {

class CPLCPicture;
class CPLCStatic;

// One notice: a picture, a text and a confirm button.
class CPLCMsgDlg : public SkinDialog {
    Q_OBJECT
public:
    explicit CPLCMsgDlg(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString text() const;
    // Lines under the text in a box that scrolls (the devices a result names); the text moves
    // up to make room.
    void SetDetail(const QStringList& lines);
    QPlainTextEdit* detail() const { return detail_; }
    void SetPicture(NoticeIcon icon);
    NoticeIcon picture() const { return icon_; }
    CPLCButton* confirmButton() const { return confirm_; }
    QLabel* textLabel() const { return text_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Places the text where it shows whole (see the .cpp).
    void PlaceText();

    QLabel* text_;
    QPlainTextEdit* detail_ = nullptr;
    CPLCButton* confirm_;
    NoticeIcon icon_ = NoticeIcon::kNone;
};

// A yes/no question that, once accepted, says so (affirmed) and turns into a waiting view until
// the work its owner started closes it.
class CPLCAffirmDlg : public SkinDialog {
    Q_OBJECT
public:
    explicit CPLCAffirmDlg(QWidget* parent);

    void SetQuestion(const QString& question) { question_ = question; }
    void SetSecondLine(const QString& secondLine) { secondLine_ = secondLine; }
    void SetWaitingText(const QString& waitingText) { waitingText_ = waitingText; }
    // The keyboard starts on Cancel (a question whose yes cannot be undone), else on OK.
    void SetFocusOnCancel(bool onCancel) { focusOnCancel_ = onCancel; }

    bool waiting() const { return waiting_; }
    QLabel* questionLabel() const { return questionLabel_; }
    QLabel* secondLineLabel() const { return secondLineLabel_; }
    CPLCPicture* animation() const { return animation_; }
    CPLCButton* okButton() const { return ok_; }
    CPLCButton* cancelButton() const { return cancel_; }

    // Builds the question view from the texts set; showing the dialog builds it when it was not
    // built before.
    void BuildQuestionView();

signals:
    // The question was accepted (once); emitted before the waiting view shows.
    void affirmed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Accept();

    QString question_, secondLine_, waitingText_;
    QLabel* questionLabel_ = nullptr;
    QLabel* secondLineLabel_ = nullptr;
    CPLCPicture* animation_ = nullptr;
    CPLCButton* ok_;
    CPLCButton* cancel_;
    bool built_ = false;
    bool waiting_ = false;
    bool focusOnCancel_ = false;
};

// Asks whether closing the main window should hide it to the tray or end the program.
class CCloseDlg : public SkinDialog {
    Q_OBJECT
public:
    struct Choice {
        bool toTray = true;
        bool notAskAgain = false;
    };
    // choose is told the user's choice after the dialog has ended (OK or Enter); the owner
    // remembers it and hides itself or ends. Without a tray the first choice minimises to the
    // task bar.
    CCloseDlg(QWidget* owner, std::function<void(Choice)> choose, bool trayAvailable = true);

    QRadioButton* minimiseChoice() const { return minimise_; }
    QRadioButton* closeChoice() const { return close_; }
    QCheckBox* notAskAgainBox() const { return notAskAgain_; }
    CPLCButton* okButton() const { return ok_; }
    CPLCButton* cancelButton() const { return cancel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Confirm();

    std::function<void(Choice)> choose_;
    QRadioButton* minimise_;
    QRadioButton* close_;
    QCheckBox* notAskAgain_;
    CPLCButton* ok_;
    CPLCButton* cancel_;
};

// The program's name, version, rights notice and web address.
class CPLCAboutDlg : public SkinDialog {
    Q_OBJECT
public:
    static QString RightsNotice();
    // "V " and the package's version.
    static QString VersionText();
    static const QString kWebAddress;

    explicit CPLCAboutDlg(QWidget* parent = nullptr);
    CPLCStatic* link() const { return link_; }
    CPLCButton* confirmButton() const { return confirm_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CPLCStatic* link_;
    CPLCButton* confirm_;
};

}  // namespace zentrivo
