#include "upgrade_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "../controls/plc_picture.h"
#include "../controls/resources.h"
#include "../controls/small_dialogs.h"
#include "../controls/time_left.h"
#include "../shell/config_store.h"
#include "../shell/messages.h"
#include "../shell/outcomes.h"
#include "../shell/workers.h"

namespace zentrivo {

namespace {

constexpr int kNoDeviceDelayMs = 1000;
constexpr int kBeforeWaitMs = 2000;
constexpr int kBeforeResetMs = 5000;
constexpr int kAfterResetMs = 4000;
constexpr int kRetryPauseMs = 4000;
constexpr int kUpgradeExpectedMs = 45000;
constexpr int kCallsPerWait = 4;
// A tar archive's header carries this magic at byte 257.
constexpr int kTarMagicOffset = 257;

// The family's names for its files: the first file's kind and its messages.
struct FileKind {
    const char* suffix;  // also the default extension of the file dialog
    // Translated where shown.
    const char* choose;
    const char* open;
    const char* read;
};
constexpr FileKind kNvm = {"NVM", QT_TRANSLATE_NOOP("zentrivo::CPLCUpgradeDLG", "请选择NVM文件"),
                           QT_TRANSLATE_NOOP("zentrivo::CPLCUpgradeDLG", "打开NVM文件失败"),
                           QT_TRANSLATE_NOOP("zentrivo::CPLCUpgradeDLG", "读取NVM文件失败")};
constexpr FileKind kGgl = {"GGL", QT_TRANSLATE_NOOP("zentrivo::CPLCUpgradeDLG", "请选择GGL文件"),
                           QT_TRANSLATE_NOOP("zentrivo::CPLCUpgradeDLG", "打开GGL文件失败"),
                           QT_TRANSLATE_NOOP("zentrivo::CPLCUpgradeDLG", "读取GGL文件失败")};
constexpr FileKind kPib = {"PIB", QT_TRANSLATE_NOOP("zentrivo::CPLCUpgradeDLG", "请选择PIB文件"),
                           QT_TRANSLATE_NOOP("zentrivo::CPLCUpgradeDLG", "打开PIB文件失败"),
                           QT_TRANSLATE_NOOP("zentrivo::CPLCUpgradeDLG", "读取PIB文件失败")};

QString FilterOf(const FileKind& kind) {
    //: The file dialog's filter: the kind of file, then its pattern.
    return QCoreApplication::translate("zentrivo::CPLCUpgradeDLG", "%1 文件 (*.%1)")
        .arg(QLatin1String(kind.suffix));
}

QString DefaultPicker(const QString& filter, const QString& suffix) {
    QFileDialog dialog(nullptr);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::ReadOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
}

// A file of the kind the family needs: its suffix, and for an archive the tar header.
bool IsOfKind(const QString& path, const QByteArray& bytes, const FileKind& kind) {
    if (QFileInfo(path).suffix().compare(QLatin1String(kind.suffix), Qt::CaseInsensitive) != 0) {
        return false;
    }
    if (&kind == &kGgl) {
        return bytes.size() > kTarMagicOffset + 5 &&
               bytes.mid(kTarMagicOffset, 5) == QByteArrayLiteral("ustar");
    }
    return true;
}

// Calls until one succeeds, at most kCallsPerWait times, pausing after every failure; the
// result of the last call.
int CallUntil(const std::function<bool(int&)>& call) {
    int result = 0;
    for (int i = 0; i < kCallsPerWait; ++i) {
        if (call(result)) {
            return result;
        }
        WorkerSleep(kRetryPauseMs);
    }
    return result;
}

int UpgradeQualcomm(const EntryPoints& library, const UpgradeFiles& files) {
    int result =
        library.UpGradeLocalDev(reinterpret_cast<const unsigned char*>(files.pib.constData()),
                                static_cast<int>(files.pib.size()),
                                reinterpret_cast<const unsigned char*>(files.firmware.constData()),
                                static_cast<int>(files.firmware.size()), 0);
    if (result != 1) {
        return result;
    }
    WorkerSleep(kBeforeWaitMs);
    // Wait for the device to come back; the outcome of the wait does not change the result.
    CallUntil([&library](int& answer) {
        DeviceInfo local{};
        answer = library.GetLocalDevInfo(&local);
        return answer == 1;
    });
    WorkerSleep(kBeforeResetMs);
    result = CallUntil([&library](int& answer) {
        answer = library.ResetLocalDev();
        return answer == 1;
    });
    WorkerSleep(kAfterResetMs);
    return result;
}

int UpgradeBroadcom(const EntryPoints& library, const UpgradeFiles& files) {
    const QByteArray path = QFile::encodeName(files.firstPath);
    const int result = library.BrcmUpgrade(path.constData());
    if (result == 0) {
        return result;
    }
    // The device restarts after the write: wait for it to answer again.
    const int type = CallUntil([&library](int& answer) {
        answer = library.GetPLCType();
        return answer == 2;
    });
    if (result != 1 || type == 2) {
        return result;
    }
    // Written, but the device never came back: not an upgrade to report as done. When nothing
    // answered at all, the local device is missing (-1); a device of the other family is a
    // failure (0).
    return type == 0 ? -1 : 0;
}

}  // namespace

int RunUpgrade(const EntryPoints& library, int familyCode, const UpgradeFiles& files) {
    const unsigned char type = library.GetPLCType();
    if (type == 0) {
        if (AdapterWasBusy(library)) {
            return kNoticeAdapterBusy;  // nothing was sent: another program holds the adapter
        }
        WorkerSleep(kNoDeviceDelayMs);
        return 0;
    }
    // The files were chosen for the family seen when the dialog opened: never send them to a
    // device of the other family.
    if ((familyCode == 2) != (type == 2)) {
        return 9;
    }
    const int result =
        type == 2 ? UpgradeBroadcom(library, files) : UpgradeQualcomm(library, files);
    // A written firmware is told as an update (8), not as a setting.
    return result == 1 ? 8 : result == -1 ? 2 : 9;
}

void CPLCUpgradeDLG::PrefetchFace() {
    static constexpr const char* kPictures[] = {"dialog_upgrade", "button_browse_normal",
                                                "button_confirm_normal", "button_cancel_normal"};
    PrefetchPictures(kPictures);
    CPLCPicture::PrefetchWaitAnimation();
}

CPLCUpgradeDLG::CPLCUpgradeDLG(int familyCode, AppState& app, QObject* resultWindow,
                               QWidget* parent)
    : SkinDialog(QStringLiteral("dialog_upgrade"), parent),
      familyCode_(familyCode),
      app_(app),
      resultWindow_(resultWindow),
      picker_(DefaultPicker) {
    setObjectName(QStringLiteral("CPLCUpgradeDLG"));
    connect(this, &CPLCUpgradeDLG::filesChecked, this, &CPLCUpgradeDLG::OnFilesChecked,
            Qt::QueuedConnection);
    connect(this, &CPLCUpgradeDLG::upgradeDone, this, &CPLCUpgradeDLG::Finish,
            Qt::QueuedConnection);
    title_ = AddLabel(brcm() ? tr("请选择正确的GGL文件") : tr("请选择正确的PIB和NVM文件"), 40, 40,
                      400, 64);
    firstLabel_ =
        AddLabel(brcm() ? QStringLiteral("GGL:") : QStringLiteral("NVM:"), 40, 80, 90, 104);
    pibLabel_ = AddLabel(QStringLiteral("PIB:"), 40, 110, 90, 134);
    waitingText_ = AddLabel(tr("正在更新，请稍候。"), 60, 120, 360, 154);
    waitingText_->hide();
    auto edit = [this](int top) {
        auto* line = new QLineEdit(this);
        line->setReadOnly(true);
        line->setGeometry(RectFromEdges(100, top, 350, top + 24));
        // Filled by the browse button only: drawn as a read-only field, on the window's grey,
        // not on an editable field's white.
        QPalette grey = line->palette();
        grey.setColor(QPalette::Base, QColor(238, 240, 243));
        grey.setColor(QPalette::Text, QColor(60, 60, 60));
        line->setPalette(grey);
        line->setFocusPolicy(Qt::TabFocus);  // still read by Tab and a screen reader
        return line;
    };
    firstEdit_ = edit(80);
    pibEdit_ = edit(110);
    chooseFirst_ = AddButton(QStringLiteral("button_browse"), 360, 75, 390, 109);
    choosePib_ = AddButton(QStringLiteral("button_browse"), 360, 105, 390, 139);
    const QString firstKind = QLatin1String(brcm() ? kGgl.suffix : kNvm.suffix);
    firstEdit_->setAccessibleName(tr("%1 文件").arg(firstKind));
    pibEdit_->setAccessibleName(tr("%1 文件").arg(QLatin1String(kPib.suffix)));
    chooseFirst_->setAccessibleName(tr("选择%1文件").arg(firstKind));
    chooseFirst_->setToolTip(chooseFirst_->accessibleName());
    choosePib_->setAccessibleName(tr("选择%1文件").arg(QLatin1String(kPib.suffix)));
    choosePib_->setToolTip(choosePib_->accessibleName());
    start_ = AddButton(QStringLiteral("button_confirm"), 120, 235, 207, 256);
    cancel_ = AddButton(QStringLiteral("button_cancel"), 220, 235, 307, 256);
    connect(chooseFirst_, &QAbstractButton::clicked, this, [this] { ChooseFile(kFirstFile); });
    connect(choosePib_, &QAbstractButton::clicked, this, [this] { ChooseFile(kPibFile); });
    connect(start_, &QAbstractButton::clicked, this, &CPLCUpgradeDLG::Start);
    connect(cancel_, &QAbstractButton::clicked, this, &CPLCUpgradeDLG::reject);
    animation_ = new CPLCPicture(this);
    // Loaded now (decoded ahead by PrefetchFace), so that pressing Start does not hold up the
    // user-interface thread with it.
    animation_->LoadWaitAnimation();
    animation_->move(60, 160);  // at the size of its frames, as the add dialog shows it
    animation_->hide();
    timeLeft_ = new CTimeLeft(this);
    timeLeft_->setGeometry(RectFromEdges(60, 182, 400, 202));
    for (QWidget* pibRow : std::initializer_list<QWidget*>{pibLabel_, pibEdit_, choosePib_}) {
        pibRow->setVisible(!brcm());
    }
}

void CPLCUpgradeDLG::ChooseFile(Which which) {
    if (checking_ || running_) {
        return;
    }
    const FileKind& kind = which == kPibFile ? kPib : brcm() ? kGgl : kNvm;
    const QString path = picker_(FilterOf(kind), QLatin1String(kind.suffix));
    if (path.isEmpty()) {
        return;  // cancelled: nothing changes
    }
    (which == kPibFile ? pibEdit_ : firstEdit_)->setText(path);
}

void CPLCUpgradeDLG::ShowError(const QString& text) {
    CPLCMsgDlg message(this);
    message.SetPicture(NoticeIcon::kError);
    message.SetText(text);
    message.exec();
}

FileCheck ReadUpgradeFiles(bool brcm, const QString& firstPath, const QString& pibPath) {
    const FileKind& first = brcm ? kGgl : kNvm;
    const bool withPib = !brcm;
    FileCheck check;
    check.files.firstPath = firstPath;
    auto refuse = [&check](const char* message) {
        check.refusal = message;
        check.files = UpgradeFiles{};
        return check;
    };
    if (firstPath.isEmpty()) {
        return refuse(first.choose);
    }
    if (withPib && pibPath.isEmpty()) {
        return refuse(kPib.choose);
    }
    QFile firstFile(firstPath);
    QFile pibFile(pibPath);
    if (!firstFile.open(QIODevice::ReadOnly)) {
        return refuse(first.open);
    }
    if (withPib && !pibFile.open(QIODevice::ReadOnly)) {
        return refuse(kPib.open);
    }
    // Sizes first, then the reads: an empty file, a short read or a file of the wrong kind is
    // refused like one that is too large, before anything is sent.
    if (firstFile.size() > CPLCUpgradeDLG::kMaxFirmwareBytes) {
        return refuse(first.read);
    }
    if (withPib && pibFile.size() > CPLCUpgradeDLG::kMaxPibBytes) {
        return refuse(kPib.read);
    }
    const qint64 firstSize = firstFile.size();
    check.files.firmware = firstFile.read(CPLCUpgradeDLG::kMaxFirmwareBytes);
    if (firstSize == 0 || check.files.firmware.size() != firstSize ||
        !IsOfKind(firstPath, check.files.firmware, first)) {
        return refuse(first.read);
    }
    if (withPib) {
        const qint64 pibSize = pibFile.size();
        check.files.pib = pibFile.read(CPLCUpgradeDLG::kMaxPibBytes);
        if (pibSize == 0 || check.files.pib.size() != pibSize ||
            !IsOfKind(pibPath, check.files.pib, kPib)) {
            return refuse(kPib.read);
        }
    }
    return check;
}

void CPLCUpgradeDLG::Start() {
    if (checking_ || running_) {
        return;  // one upgrade per dialog
    }
    // The files are read and checked on a worker, so that a megabyte of firmware never holds
    // up the user-interface thread; the dialog cannot be ended meanwhile, and the waiting view
    // shows only once the files passed.
    checking_ = true;
    zentrivo::StartWorker(
        [this, brcm = brcm(), first = firstEdit_->text(), pib = pibEdit_->text()] {
            emit filesChecked(ReadUpgradeFiles(brcm, first, pib));
        });
}

void CPLCUpgradeDLG::OnFilesChecked(FileCheck check) {
    checking_ = false;
    if (check.refusal != nullptr) {
        ShowError(tr(check.refusal));
        return;
    }
    running_ = true;
    StartWorker(std::move(check.files));
    ShowWaitingView();
    emit upgradeStarted();
}

void CPLCUpgradeDLG::StartWorker(UpgradeFiles files) {
    // The worker reports to the System page and the main window, which outlive the dialog.
    QObject* resultWindow = resultWindow_;
    AppState& app = app_;
    // The dialog cannot end before upgradeDone has been handled, so the worker may signal it.
    zentrivo::StartWorker([this, &app, family = familyCode_, files = std::move(files),
                           resultWindow] {
        QObject* noticeWindow = app.mainWindow;
        ConfigStore* store = app.store;
        int code = 0;
        {
            LibraryTurn turn(app.library, LibraryTurn::kWithBracket);
            code = RunUpgrade(app.library, family, files);
        }
        if (code == 0) {
            if (noticeWindow != nullptr) {
                PostAppMessage(noticeWindow, WM_RESULT_NOTICE, 0, 2);
            }
        } else {
            if (code == 8 && store != nullptr) {
                store->setNetworkName(QStringLiteral("HomePlugAV"));  // the device's default now
            }
            if (resultWindow != nullptr) {
                PostAppMessage(resultWindow, WM_RESULT_RELAY, 0, code);
            }
        }
        emit upgradeDone(code);
    });
}

void CPLCUpgradeDLG::ShowWaitingView() {
    for (QWidget* part :
         std::initializer_list<QWidget*>{title_, firstLabel_, pibLabel_, firstEdit_, pibEdit_,
                                         chooseFirst_, choosePib_, start_, cancel_}) {
        part->hide();
    }
    waitingText_->show();
    animation_->show();
    // A firmware write, the wait for the device and its restore: about three quarters of a
    // minute on the devices we know. The bar fills once over that time, with the countdown.
    connect(timeLeft_, &CTimeLeft::progressed, animation_, &CPLCPicture::ShowFraction,
            Qt::UniqueConnection);
    timeLeft_->Start(kUpgradeExpectedMs);
}

void CPLCUpgradeDLG::Finish() {
    running_ = false;
    animation_->Stop();
    timeLeft_->Stop();
    accept();
}

void CPLCUpgradeDLG::reject() {
    if (checking_ || running_) {
        return;  // the upgrade runs on: the dialog ends when its worker is done
    }
    SkinDialog::reject();
}

void CPLCUpgradeDLG::closeEvent(QCloseEvent* event) {
    if (checking_ || running_) {
        event->ignore();
        return;
    }
    SkinDialog::closeEvent(event);
}

void CPLCUpgradeDLG::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Start();
        return;
    }
    SkinDialog::keyPressEvent(event);  // Esc: reject, refused while running
}

}  // namespace zentrivo
