// The Advanced page: how the local adapter maps Ethernet priorities to the four channel access
// priorities CAP0-CAP3, by one of four presets (quick mode) or by hand (advanced mode), for
// either chip family. Refreshes run on rescan workers; a save runs on a worker of its own under
// the same semaphore, so it never overlaps a refresh and never blocks the window.
#pragma once

#include <QPixmap>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "page_base.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;

namespace zentrivo {

class CPLCButton;
class CPLCStatic;

enum QosPreset { kNoPreset = 0, kInternet = 1, kOnlineGame = 2, kAudioVideo = 3, kVoip = 4 };

// The CAPs of priorities 0-7 under the preset pattern for p: p, 0, 0, 1, 2, 2, 3, 3.
std::array<uint8_t, 8> PresetPattern(uint8_t p);
QosData PresetQosData(int preset);
BrcmQos PresetBrcmQos(int preset);
// The preset a record holds, tried in the order 1-4; kNoPreset when none.
int MatchQosPreset(const QosData& qos);
int MatchBrcmPreset(const BrcmQos& qos);

// One refresh's reading, handed from the worker to the page.
struct QosReading {
    bool brcm = false;
    QosData qca{};
    BrcmQos broadcom{};
};

// The local device's parameter block as the last read left it, with the address of the device
// it came from. Only a worker that holds the worker semaphore touches it.
struct KeptBlock {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(FERROVEX_PIB_BUFFER);
    bool whole = false;  // a complete block was read and nothing has been written since
    uint8_t mac[6] = {};
};

class CAdvanceDlg : public CPageBase {
    Q_OBJECT
public:
    static constexpr std::array<const char*, 6> kEntryPoints = {
        "GetLocalDevInfo", "SetQosDataFromPIB", "GetQosDataAndPIB",
        "BrcmGetQos",      "BrcmSetQos",        "GetPLCType"};
    enum ControlId {
        kQuickMode = 1011,
        kAdvancedMode = 1012,
        kPresetInternet = 1013,
        kVlanSwitch = 1017,
        kTosSwitch = 1018,
        kFirstVlanList = 1020,
        kFirstTosList = 1028,
        kSave = 1036
    };

    CAdvanceDlg(AppState& app, QWidget* parent);

    // The controls' state as records of each family (the rules of a save).
    QosData FillQosData() const;
    BrcmQos FillBrcmQos() const;
    // Shows a reading: lists, switches, and the mode and preset it matches.
    void ShowReading(const QosReading& reading);
    // The Save button: starts the save worker.
    void SaveQos();

    void SetQuickMode();
    void SetAdvancedMode();
    void ChoosePreset(int preset);
    int presetState() const { return presetState_; }

    QRadioButton* quickMode() const { return quick_; }
    QRadioButton* advancedMode() const { return advanced_; }
    QRadioButton* presetButton(int preset) const { return presets_[preset - 1]; }
    QCheckBox* vlanSwitch() const { return vlanSwitch_; }
    QCheckBox* tosSwitch() const { return tosSwitch_; }
    QComboBox* vlanList(int priority) const { return vlanLists_[priority]; }
    QComboBox* tosList(int priority) const { return tosLists_[priority]; }
    CPLCButton* saveButton() const { return save_; }
    // Says that the setting shown is not updated while another program holds the adapter.
    QLabel* busyHint() const { return busy_; }
    // SaveOnWorker's result when another program held the adapter.
    static constexpr int kSaveBusy = -2;

signals:
    // A refresh has ended, whether or not it read a setting.
    void refreshed();
    // Queued from the page's workers to the page itself: what a refresh read, and the save's
    // result (1, 0 or -1).
    void readingComputed(std::optional<zentrivo::QosReading> reading);
    void saveDone(int result);
    // Queued from a refresh: whether another program held the adapter.
    void adapterBusy(bool busy);

protected:
    void paintEvent(QPaintEvent* event) override;
    void OnActivate() override;
    void Refresh() override;

private:
    void BuildFace();
    // One refresh's reading of the local device's setting (worker thread); none when there is
    // no device or the read failed.
    std::optional<QosReading> ReadSetting();
    void ShowSaveResult(int result);
    void OnReadingComputed(const std::optional<QosReading>& reading);
    void OnSaveDone(int result);
    // Makes sure the kept block is a whole block of the local device attached now; false when
    // it cannot be read (result then holds what to report).
    bool EnsureKeptBlock(int& result);
    int SaveOnWorker(const QosData& qca, const BrcmQos& broadcom);
    void PostNotice(int code);

    QPixmap background_;
    CPLCStatic* title_;
    QRadioButton* quick_;
    QRadioButton* advanced_;
    std::array<QRadioButton*, 4> presets_{};
    QCheckBox* vlanSwitch_;
    QCheckBox* tosSwitch_;
    std::array<QComboBox*, 8> vlanLists_{};
    std::array<QComboBox*, 8> tosLists_{};
    CPLCButton* save_;
    QLabel* busy_;
    int presetState_ = kNoPreset;
    QosReading last_;  // the last reading shown; unselected lists keep its values
    KeptBlock block_;
};

}  // namespace zentrivo
