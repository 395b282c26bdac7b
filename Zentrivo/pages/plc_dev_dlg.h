// One row of the Network page's device list: the device-class badge, the display name, the
// address, the device password and the link rate, and a Modify button that opens the
// add-device dialog in modify mode. The page fills the panel on the user-interface thread from
// the records its refresh worker handed back; the panel relays its dialog's requests to the page.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>

#include "../shell/config_store.h"
#include "device_text.h"
#include "ferrovex.h"
#include "plc_add_dev_dlg.h"

namespace zentrivo {

class CPLCAddDevDLG;
class CPLCButton;
class CPLCStatic;

class CPLCDevDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 611;
    static constexpr int kHeight = 36;

    // page receives the panel's requests (WM_DEV_*); it is also the panel's parent.
    explicit CPLCDevDlg(QWidget* page);

    void ShowLocalDev(const DeviceInfo& device, const QString& name);
    void ShowRmtDev(const DeviceInfo& device, int index, int modifiable);
    void ShowBrcmDev(const BrcmStation& station, int index);

    // The Modify button: runs the modify dialog over this panel.
    void Modify();

    int index() const { return index_; }
    // The device as the page's password check sees it: macText from the fills; name, password
    // and verified from the modify dialog's check request.
    DeviceEntry entry;
    // The modify dialog while it runs, or null.
    CPLCAddDevDLG* openDialog() const { return openDialog_.data(); }

    Badge badge() const { return badge_; }
    QString nameText() const;
    QString macText() const;
    QString passwordText() const;
    QString rateText() const;
    CPLCButton* modifyButton() const { return modify_; }
    int hovering() const { return hovering_; }

signals:
    // A list key (arrows, Page Up/Down, Home, End) pressed on this row: the page moves the
    // keyboard to another row and scrolls it into view.
    void rowKey(int index, int key);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // What a screen reader says of the row: name, address, password and rate.
    void DescribeRow();
    // Sets the index and badge: the start of every fill.
    void BeginFill(int index, std::optional<Badge> badge);
    void SetHover(bool hover);
    void ComposeFace();
    // The password label's text without its "Not:" prefix.
    QString PlainPassword() const;
    bool PasswordVerified() const;

    QWidget* page_;
    QPixmap normalBackground_, hoverBackground_;
    std::array<QPixmap, 6> badges_;  // by Badge
    QPixmap face_;                   // background and badge, lent to the Modify button
    Badge badge_ = Badge::k500;
    CPLCStatic* name_;
    CPLCStatic* mac_;
    CPLCStatic* password_;
    CPLCStatic* rate_;
    CPLCButton* modify_;
    int index_ = 0;
    int hovering_ = 0;
    QPointer<CPLCAddDevDLG> openDialog_;
};

}  // namespace zentrivo
