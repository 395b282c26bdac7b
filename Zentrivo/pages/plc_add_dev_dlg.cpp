/*
 * Builds the add/modify dialog, applies the caller's fields once through Prepare, and checks what
 * was typed in Validate before Save either renames and closes or hands a DeviceEntry to the owner
 * and turns into the waiting view. Each request reaches the owner through SendAppMessage with a
 * pointer in lParam: WM_DEV_NAME_CHECK first, then WM_DEV_RENAME, WM_LOCAL_DEV_RENAME,
 * WM_DEV_PWD_CHECK or WM_DEV_ADD. The password field gets dashes as it changes, guarded by one
 * flag shared by every dialog in the process, so the formatter's own rewrites are ignored.
 */
#include "plc_add_dev_dlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

#include "../controls/plc_picture.h"
#include "../controls/small_dialogs.h"
#include "../controls/time_left.h"
#include "../shell/config_store.h"
#include "../shell/messages.h"
#include "device_text.h"

namespace zentrivo {

namespace {

// The password field turns typed letters into capitals.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Every input is accepted and only its letters are raised to capitals, so the field never
    // refuses a keystroke; the format itself is checked later, in Validate.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// The formatter rewrites the field, which reports a change again: that call does nothing.
bool formatterBusy = false;

bool IsEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

CPLCAddDevDLG::CPLCAddDevDLG(QObject* owner, QWidget* parent)
    : SkinDialog(QStringLiteral("dialog_add"), parent), owner_(owner) {
    setObjectName(QStringLiteral("CPLCAddDevDLG"));
    title_ = AddLabel(tr("请输入设备的名称和密码"), 50, 50, 300, 74);
    nameCaption_ = AddLabel(tr("设备名称："), 50, 100, 150, 124);
    passwordCaption_ = AddLabel(tr("设备密码："), 50, 140, 150, 164);
    familyNote_ = AddLabel(tr("ZR-(W)KM7***(P) 和ZR-(W)KM9***(P)设备无法通过设备密码加入网络."), 50,
                           180, 400, 222, 13);
    QPalette red = familyNote_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    familyNote_->setPalette(red);
    // The waiting label overlaps the entry view and stays hidden until ShowWaitingView swaps the
    // views.
    waitingLabel_ = AddLabel(QString(), 50, 110, 350, 143);
    waitingLabel_->hide();

    name_ = new QLineEdit(this);
    // Wide enough that a whole 19-character password can be read back before it is sent.
    name_->setGeometry(RectFromEdges(150, 100, 410, 124));
    password_ = new QLineEdit(this);
    password_->setGeometry(RectFromEdges(150, 140, 410, 164));
    // Nineteen characters hold four groups of four plus three dashes, the XXXX-XXXX-XXXX-XXXX
    // format given to screen readers.
    password_->setMaxLength(kPasswordLength);
    name_->setAccessibleName(tr("设备名称"));
    name_->setAccessibleDescription(tr("最多 %1 个字节").arg(kMaxNameBytes));
    password_->setAccessibleName(tr("设备密码"));
    password_->setAccessibleDescription(tr("格式 XXXX-XXXX-XXXX-XXXX"));
    password_->setValidator(new UpperCaseValidator(password_));
    // The filter sees Backspace and Delete before the text change they cause, so OnPasswordChanged
    // can leave that change unformatted.
    password_->installEventFilter(this);
    connect(password_, &QLineEdit::textChanged, this, &CPLCAddDevDLG::OnPasswordChanged);

    save_ = AddButton(QStringLiteral("button_save"), 120, 235, 208, 257);
    cancel_ = AddButton(QStringLiteral("button_cancel"), 220, 235, 308, 257);
    connect(save_, &QAbstractButton::clicked, this, &CPLCAddDevDLG::Save);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);

    picture_ = new CPLCPicture(this);
    picture_->setGeometry(RectFromEdges(50, 150, 84, 174));
    picture_->hide();
    timeLeft_ = new CTimeLeft(this);
    timeLeft_->setGeometry(RectFromEdges(50, 172, 380, 192));
}

void CPLCAddDevDLG::Prepare() {
    // Only the first call applies the settings; later calls, from each show and each Save, keep
    // what the user typed.
    if (prepared_) {
        return;
    }
    prepared_ = true;
    name_->setText(openingName);
    formatterBusy = true;  // the opening password is shown as it is
    password_->setText(openingPassword);
    formatterBusy = false;
    // A local device's password can be read but not edited; Validate treats any Save for it as a
    // rename.
    password_->setReadOnly(local == 1);
    // Only the add flow joins a device by its password; a family that cannot join says so.
    familyNote_->setVisible(mode == kAdd);
}

void CPLCAddDevDLG::showEvent(QShowEvent* event) {
    Prepare();
    SkinDialog::showEvent(event);
    name_->setFocus();
}

void CPLCAddDevDLG::ShowError(const QString& text) {
    CPLCMsgDlg message(this);
    message.SetText(text);
    message.SetPicture(NoticeIcon::kError);
    message.exec();
}

int CPLCAddDevDLG::Validate() {
    const QString name = name_->text();
    // The name is kept in a 24-byte field: counted in bytes, so a Chinese name is never cut.
    if (TextBytes(name) > kMaxNameBytes) {
        // The limit is said: a name is kept in a field of 23 bytes, a Chinese character takes 3.
        ShowError(tr("名字太长了。") + u'\n' +
                  tr("名称最多 %1 个字节（一个汉字占 3 个字节）。").arg(kMaxNameBytes));
        return kNameTooLong;
    }
    // The owner answers nonzero when another device already has this name; with no owner the check
    // is skipped.
    if (owner_ != nullptr &&
        SendAppMessage(owner_, WM_DEV_NAME_CHECK, 0, reinterpret_cast<qintptr>(&name)) != 0) {
        ShowError(tr("列表中存在同名设备，请选择其他名称。"));
        return kNameTaken;
    }
    const QString password = password_->text();
    // No password work is needed when a modified device's password was cleared, when the device is
    // local, or when the password is unchanged and already verified; then only the name is saved.
    if ((password.isEmpty() && mode == kModify) || local == 1 ||
        (password == openingPassword && verified == 1)) {
        return kRenameOnly;
    }
    // When the name and the password both change in modify mode, the waiting view shows no text.
    if (mode == kModify && password != openingPassword && name != openingName) {
        waitingText.clear();
    }
    // The password format is checked only here, after the rename cases, so a rename never needs a
    // well-formed password.
    if (!IsDevicePassword(password)) {
        ShowError(tr("非法密码！"));
        return kBadPassword;
    }
    return kValid;
}

void CPLCAddDevDLG::Save() {
    // Prepare runs first so that a Save made before the dialog was ever shown still compares
    // against the caller's opening values.
    Prepare();
    // A disabled button or the waiting view means a request is already out, so a second click or
    // Enter does nothing.
    if (!save_->isEnabled() || waiting_) {
        return;
    }
    const int result = Validate();
    if (result == kRenameOnly) {
        QString name = CutToBytes(name_->text(), kMaxNameBytes);
        if (local == 1) {
            if (name.isEmpty()) {
                // An emptied local name is sent as LOCAL instead of blank.
                name = QStringLiteral("LOCAL");
            }
            SendAppMessage(owner_, WM_LOCAL_DEV_RENAME, 0, reinterpret_cast<qintptr>(&name));
        } else {
            SendAppMessage(owner_, WM_DEV_RENAME, 0, reinterpret_cast<qintptr>(&name));
        }
        accept();
        return;
    }
    if (result != kValid) {
        return;
    }
    DeviceEntry entry;
    entry.name = name_->text();
    entry.password = password_->text();
    ShowWaitingView();
    // Modify mode asks for a password check, add mode for a join; the dialog stays in the waiting
    // view until its owner closes it.
    SendAppMessage(owner_, mode == kModify ? WM_DEV_PWD_CHECK : WM_DEV_ADD, 0,
                   reinterpret_cast<qintptr>(&entry));
}

void CPLCAddDevDLG::ShowWaitingView() {
    // Set first, so Save and Enter ignore input from here on.
    waiting_ = true;
    for (QWidget* entryView : std::initializer_list<QWidget*>{
             title_, nameCaption_, passwordCaption_, familyNote_, name_, password_}) {
        entryView->hide();
    }
    save_->setEnabled(false);
    save_->hide();
    cancel_->setEnabled(false);
    cancel_->hide();
    waitingLabel_->setText(waitingText);
    waitingLabel_->show();
    picture_->LoadWaitAnimation();
    picture_->move(50, 150);
    picture_->show();
    // Without an expected time the picture runs its own looping animation.
    if (expectedMs > 0) {
        // With a countdown the bar fills once over the expected time instead of looping.
        connect(timeLeft_, &CTimeLeft::progressed, picture_, &CPLCPicture::ShowFraction);
        timeLeft_->Start(expectedMs);
    } else {
        picture_->Start();
    }
}

void CPLCAddDevDLG::OnPasswordChanged() {
    if (formatterBusy) {
        return;
    }
    formatterBusy = true;
    // The flag is used up by the first change after the key, so a deletion leaves the remaining
    // text as it is.
    if (deleting_) {
        deleting_ = false;  // Backspace and Delete never reformat
    } else if (const auto edit = FormatDashes(password_->text(), password_->cursorPosition())) {
        if (edit->text != password_->text()) {
            password_->setText(edit->text);
        }
        password_->setCursorPosition(edit->caret);
    }
    formatterBusy = false;
}

bool CPLCAddDevDLG::eventFilter(QObject* watched, QEvent* event) {
    if (watched == password_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            deleting_ = true;
        }
    }
    return SkinDialog::eventFilter(watched, event);
}

void CPLCAddDevDLG::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();  // in every view, the waiting view too
        return;
    }
    if (IsEnter(event)) {
        // In the waiting view Save is disabled, so Enter there does nothing.
        if (save_->isEnabled()) {
            Save();
        }
        return;
    }
    SkinDialog::keyPressEvent(event);
}

}  // namespace zentrivo
