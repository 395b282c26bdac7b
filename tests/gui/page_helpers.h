// What the page tests share: a stand-in main window that records what the pages post to it, a
// closer for the modal message dialogs the pages open, and waits for workers.
#pragma once

#include <QtTest>

#include <QApplication>
#include <QWidget>

#include <mutex>
#include <vector>

#include "controls/small_dialogs.h"
#include "shell/messages.h"
#include "shell/workers.h"

namespace pages_test {

// Records the notice codes and local device types that reach the main window.
class MainWindowStandIn : public QWidget {
public:
    std::vector<int> notices;
    QStringList noticeDevices;  // the devices named by notices that name devices
    std::vector<qintptr> deviceTypes;
    QList<int> presences;  // what the refreshes said of the local device (DevicePresence)
    QList<int> noticeList() const { return QList<int>(notices.begin(), notices.end()); }

protected:
    bool event(QEvent* event) override {
        if (zentrivo::IsAppMessage(event, zentrivo::WM_RESULT_NOTICE)) {
            notices.push_back(static_cast<int>(static_cast<zentrivo::AppMessage*>(event)->lParam));
            return true;
        }
        if (zentrivo::IsAppMessage(event, zentrivo::WM_RESULT_DEVICES)) {
            const auto& notice =
                static_cast<zentrivo::ResultMessage<zentrivo::DeviceNotice>*>(event)->payload;
            notices.push_back(notice.code);
            noticeDevices += notice.devices;
            return true;
        }
        if (zentrivo::IsAppMessage(event, zentrivo::WM_DEVICE_PRESENCE)) {
            presences.append(static_cast<int>(static_cast<zentrivo::AppMessage*>(event)->lParam));
            return true;
        }
        if (zentrivo::IsAppMessage(event, zentrivo::WM_LOCAL_DEV_TYPE)) {
            deviceTypes.push_back(static_cast<zentrivo::AppMessage*>(event)->lParam);
            return true;
        }
        return QWidget::event(event);
    }
};

// Ends every message dialog that opens (as its OK button would) and keeps its text.
class MessageCloser : public QObject {
public:
    QStringList texts;
    MessageCloser() {
        timer_.setInterval(2);
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* message =
                    qobject_cast<zentrivo::CPLCMsgDlg*>(QApplication::activeModalWidget())) {
                texts.append(message->text());
                message->accept();
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// Lets every worker end and the user-interface thread handle what they posted.
inline bool Settle() {
    if (!zentrivo::WaitForWorkers(10000)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
    return true;
}

// Replaces the workers' pauses for the test's life and records them.
class RecordedSleeps {
public:
    RecordedSleeps() {
        zentrivo::SetWorkerSleepHook([this](int ms) {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(ms);
        });
    }
    ~RecordedSleeps() { zentrivo::SetWorkerSleepHook(nullptr); }
    std::vector<int> sleeps() {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    std::mutex mutex_;
    std::vector<int> sleeps_;
};

}  // namespace pages_test
