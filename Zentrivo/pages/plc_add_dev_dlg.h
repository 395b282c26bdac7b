// The add-device dialog: asks for a device's display name and device password. In add mode the
// Network page joins the device by its password; in modify mode a device panel renames the
// device or has its password checked. After a Save that starts work the dialog turns into a
// waiting view until its owner closes it.
#pragma once

#include <QString>

#include "../controls/skin_dialog.h"

class QLabel;
class QLineEdit;

namespace zentrivo {

class CTimeLeft;

class CPLCPicture;

class CPLCAddDevDLG : public SkinDialog {
    Q_OBJECT
public:
    enum Mode { kModify = 1, kAdd = 2 };
    // What Save found (Validate's result).
    enum Validation {
        kValid = 0,
        kNameTooLong = 1,
        kNameTaken = 2,
        kRenameOnly = 3,
        kBadPassword = 4
    };
    // Display names are stored in 24-byte fields; with room for nothing else they hold 23 bytes.
    static constexpr int kMaxNameBytes = 23;
    static constexpr int kPasswordLength = 19;

    // owner receives every message of the dialog; it is also the dialog's parent widget when it
    // is one.
    explicit CPLCAddDevDLG(QObject* owner, QWidget* parent = nullptr);

    // Set by the caller before the dialog is run (or Prepare() is called).
    int mode = kModify;
    QString openingName;
    QString openingPassword;
    int verified = 0;
    int local = 0;
    QString waitingText;
    // How long the work usually takes, for the time-left line of the waiting view; 0: no line.
    int expectedMs = 0;

    // Puts the caller's settings into the fields; showing the dialog does it when it was not
    // done before.
    void Prepare();
    // Checks what was typed; shows the message of an error (modally) and returns its code.
    int Validate();
    // The Save button: validate, then rename and close, or hand the work to the owner and wait.
    void Save();

    bool waiting() const { return waiting_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* passwordField() const { return password_; }
    CPLCButton* saveButton() const { return save_; }
    CPLCButton* cancelButton() const { return cancel_; }
    QLabel* waitingLabel() const { return waitingLabel_; }
    CPLCPicture* picture() const { return picture_; }
    CTimeLeft* timeLeft() const { return timeLeft_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowError(const QString& text);
    void ShowWaitingView();
    void OnPasswordChanged();

    QObject* owner_;
    QLineEdit* name_;
    QLineEdit* password_;
    CPLCButton* save_;
    CPLCButton* cancel_;
    QLabel* title_;
    QLabel* nameCaption_;
    QLabel* passwordCaption_;
    QLabel* familyNote_;
    QLabel* waitingLabel_;
    CPLCPicture* picture_;
    CTimeLeft* timeLeft_;
    bool prepared_ = false;
    bool waiting_ = false;
    bool deleting_ = false;
};

}  // namespace zentrivo
