// The firmware-upgrade dialog of the System page: asks for the files that suit the local
// device's chip family (NVM and PIB for the Qualcomm family, a GGL archive for the Broadcom
// family), checks and reads them, and runs the upgrade on a worker while it shows a waiting
// view. The worker reports to the System page, which outlives the dialog; the dialog cannot be
// ended while its worker runs, so a second upgrade never starts beside the first.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "../controls/skin_dialog.h"
#include "../shell/app_state.h"
#include "../shell/binding.h"

class QLabel;
class QLineEdit;

namespace zentrivo {

class CTimeLeft;

class CPLCPicture;
class ConfigStore;

// The files an upgrade sends, read whole before the worker starts.
struct UpgradeFiles {
    QString firstPath;    // the NVM file, or the GGL archive
    QByteArray firmware;  // the NVM file, or the GGL archive's bytes
    QByteArray pib;       // empty for the Broadcom family
};

// The files read and checked: refusal is null when they may be sent, else the message (not yet
// translated) that says why not.
struct FileCheck {
    UpgradeFiles files;
    const char* refusal = nullptr;
};

// The checks and reads of a start, in order, stopping at the first failure. Runs on a worker.
FileCheck ReadUpgradeFiles(bool brcm, const QString& firstPath, const QString& pibPath);

class CPLCUpgradeDLG : public SkinDialog {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFirmwareBytes = 1048576;
    static constexpr qint64 kMaxPibBytes = 65536;
    enum ControlId { kFirstEdit = 1062, kPibEdit = 1063, kChooseFirst = 1064, kChoosePib = 1065 };
    enum Which { kFirstFile, kPibFile };
    // Asks the user for a file with this filter and default suffix; an empty path: cancelled.
    using FilePicker = std::function<QString(const QString& filter, const QString& suffix)>;

    // familyCode: the chip family the local device had when the dialog was asked for (0 none,
    // 1 Qualcomm family, 2 Broadcom family). resultWindow receives WM_RESULT_RELAY; the
    // application's main window the notice of a missing local device.
    CPLCUpgradeDLG(int familyCode, AppState& app, QObject* resultWindow, QWidget* parent);
    // Starts decoding the dialog's pictures and its waiting animation on threads of their own,
    // so that its opening finds them ready; its page asks for it long before the dialog opens.
    static void PrefetchFace();

    int familyCode() const { return familyCode_; }
    bool brcm() const { return familyCode_ == 2; }
    void SetFilePicker(FilePicker picker) { picker_ = std::move(picker); }

    // Buttons 1064 and 1065.
    void ChooseFile(Which which);
    // Button 1066 or Enter: has the files checked and read on a worker, then, when they pass,
    // starts the upgrade worker and shows the waiting view; else shows why they did not.
    void Start();
    // The worker has ended: the dialog closes.
    void Finish();
    bool running() const { return running_; }
    bool checking() const { return checking_; }

    QLabel* title() const { return title_; }
    QLabel* firstLabel() const { return firstLabel_; }
    QLabel* pibLabel() const { return pibLabel_; }
    QLabel* waitingText() const { return waitingText_; }
    QLineEdit* firstEdit() const { return firstEdit_; }
    QLineEdit* pibEdit() const { return pibEdit_; }
    CPLCButton* startButton() const { return start_; }
    CPLCButton* cancelButton() const { return cancel_; }
    CPLCPicture* animation() const { return animation_; }
    CTimeLeft* timeLeft() const { return timeLeft_; }

    void reject() override;
    // The view while an upgrade runs: the waiting text, the animation and the time left.
    void ShowWaitingView();

signals:
    // Queued from the file check's worker to the dialog itself.
    void filesChecked(zentrivo::FileCheck check);
    // The files passed and the upgrade worker runs: the waiting view is up.
    void upgradeStarted();
    // Queued from the upgrade worker to the dialog itself when it has ended (its notice code,
    // or 0): the dialog closes.
    void upgradeDone(int code);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnFilesChecked(FileCheck check);
    void ShowError(const QString& text);
    void StartWorker(UpgradeFiles files);

    const int familyCode_;
    AppState& app_;
    QObject* resultWindow_;
    FilePicker picker_;
    bool checking_ = false;
    bool running_ = false;
    QLabel* title_;
    QLabel* firstLabel_;
    QLabel* pibLabel_;
    QLabel* waitingText_;
    QLineEdit* firstEdit_;
    QLineEdit* pibEdit_;
    CPLCButton* chooseFirst_;
    CPLCButton* choosePib_;
    CPLCButton* start_;
    CPLCButton* cancel_;
    CPLCPicture* animation_;
    CTimeLeft* timeLeft_;
};

// The upgrade worker's body, run on the calling thread: the notice code of its outcome (8
// updated, 2 no local device, 9 failed, kNoticeAdapterBusy another program held the adapter),
// or 0 when no local device answered at the start (the caller then reports notice 2 straight
// to the main window).
int RunUpgrade(const EntryPoints& library, int familyCode, const UpgradeFiles& files);

}  // namespace zentrivo
