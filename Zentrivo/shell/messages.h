// Zentrivo's own window messages, carried as custom QEvent types whose type number is the
// message id. Posting queues the event; sending handles it before the sender continues — on the
// receiver's thread, so a worker that sends blocks until the user-interface thread answered.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>

namespace zentrivo {

enum WindowMessage : int {
    WM_LOCAL_DEV_TYPE = 0x8887,
    WM_TRAY_NOTIFY = 0x8888,
    WM_AFFIRM_OK = 0x8889,
    WM_RESULT_RELAY = 0x8890,
    WM_NAME_APPLIED = 0x8891,
    WM_RESULT_NOTICE = 0x8893,
    WM_DEV_NAME_CHECK = 0x8897,
    WM_DEV_RENAME = 0x8898,
    WM_DEV_PWD_CHECK = 0x8899,
    WM_DEV_ADD = 0x8900,
    WM_DEV_EDITING = 0x8901,
    WM_LOCAL_DEV_RENAME = 0x8902,
    // The activation notice the main window sends a page it puts on display. It has no id of
    // our own range, so it takes a number of Qt's user range below ours.
    WM_ACTIVATE = 0x8006,
    // A result notice that names devices (ResultMessage<DeviceNotice>), sent to the main window.
    WM_RESULT_DEVICES = 0x8014,
    // A refresh found the local device, or did not (lParam: DevicePresence), posted by the
    // pages' refresh workers to the main window.
    WM_DEVICE_PRESENCE = 0x8015,
    // A page's save of the configuration did not happen (lParam: ConfigStore::SaveResult): the
    // main window tells the user.
    WM_CONFIG_NOT_SAVED = 0x8016,
};

enum DevicePresence : int {
    kDeviceAbsent = 0,
    kDevicePresent = 1,
    kDeviceAbsentNoRights = 2,  // absent because the program may not open adapters at all
};

// The notice codes beyond the ten of WM_RESULT_NOTICE's table: another program holds the
// adapter (the call found it busy; the device may well be there).
constexpr int kNoticeAdapterBusy = 11;

// A notice code and, one line each, the devices the action did not reach.
struct DeviceNotice {
    int code = 0;
    QStringList devices;
};

// Tray icon id and the mouse messages the tray reports with WM_TRAY_NOTIFY.
constexpr qintptr kTrayIconId = 127;
constexpr qintptr kTrayLeftButtonUp = 0x0202;
constexpr qintptr kTrayLeftDoubleClick = 0x0203;
constexpr qintptr kTrayRightButtonUp = 0x0205;

class AppMessage : public QEvent {
public:
    AppMessage(int message, qintptr wordParam, qintptr longParam)
        : QEvent(static_cast<QEvent::Type>(message)), wParam(wordParam), lParam(longParam) {}

    int message() const { return static_cast<int>(type()); }
    template <class T>
    T* lParamAs() const {
        return reinterpret_cast<T*>(lParam);
    }

    const qintptr wParam;
    const qintptr lParam;
    qintptr result = 0;  // the receiver's answer to a sent message
};

// A result a worker hands back to the user-interface thread: posted, carried by value, so the
// worker never touches a widget and the page applies the result on its own thread.
template <class T>
class ResultMessage : public AppMessage {
public:
    ResultMessage(int message, T value) : AppMessage(message, 0, 0), payload(std::move(value)) {}
    T payload;
};

inline bool IsAppMessage(const QEvent* event, int message) {
    return static_cast<int>(event->type()) == message;
}

// Queues the message; returns at once.
void PostAppMessage(QObject* receiver, int message, qintptr wParam = 0, qintptr lParam = 0);

// Handles the message on the receiver's thread and returns its result. From another thread the
// caller waits until the receiver's thread has handled it.
qintptr SendAppMessage(QObject* receiver, int message, qintptr wParam = 0, qintptr lParam = 0);

template <class T>
void PostResult(QObject* receiver, int message, T payload) {
    QCoreApplication::postEvent(receiver, new ResultMessage<T>(message, std::move(payload)));
}

// The close request a worker posts to a modal waiting dialog; dropped if the dialog is gone.
void PostClose(QObject* dialog);

}  // namespace zentrivo
