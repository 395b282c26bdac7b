// The rescan worker's collapse of piled-up requests, the semaphore's order, messages sent from
// a worker, and page timers that do nothing while their page is not on display.
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <string>

#include "fake_entry_points.h"
#include "pages/pages.h"
#include "shell/messages.h"
#include "shell/workers.h"

using namespace zentrivo;

namespace {

// A refresh that blocks until the test opens the gate, and counts who ran.
class Gate {
public:
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Pass() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

class Log {
public:
    void Add(const std::string& who) {
        std::lock_guard lock(mutex_);
        entries_ += who + ";";
    }
    std::string Entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::string entries_;
};

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QThread::msleep(1);
    }
    return true;
}

// Starts a rescan worker and waits until it queues on the semaphore, so that the order in
// which the test starts workers is the order in which they wait.
void StartQueued(AppState& app, std::function<void()> refresh) {
    const int waiting = WorkerSemaphore().Waiting();
    StartRescanWorker(app, std::move(refresh));
    QVERIFY(WaitUntil([&] { return WorkerSemaphore().Waiting() == waiting + 1; }));
}

class Receiver : public QObject {
public:
    int messages = 0;
    bool onOwnThread = false;

protected:
    bool event(QEvent* event) override {
        if (IsAppMessage(event, WM_DEV_NAME_CHECK)) {
            ++messages;
            onOwnThread = QThread::currentThread() == thread();
            static_cast<AppMessage*>(event)->result = static_cast<AppMessage*>(event)->lParam * 2;
            return true;
        }
        return QObject::event(event);
    }
};

}  // namespace

class WorkersTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        fake::Reset();
        QVERIFY(WaitUntil([] { return LiveWorkers() == 0; }));
    }

    void threeRequestsDuringARefreshGiveExactlyOneMore() {
        AppState app{fake::Table(), nullptr, nullptr};
        Gate gate;
        Log log;
        StartRescanWorker(app, [&] {
            log.Add("first");
            gate.Pass();
        });
        QVERIFY(WaitUntil([&] { return log.Entries() == "first;"; }));
        for (int i = 0; i < 3; ++i) {
            StartQueued(app, [&log, i] { log.Add("queued" + std::to_string(i)); });
        }
        gate.Open();
        QVERIFY(WaitUntil([] { return LiveWorkers() == 0; }));
        QCOMPARE(log.Entries(), std::string("first;queued2;"));  // the newest request ran
        QCOMPARE(fake::script().locks.load(), 2);  // each refresh inside its own bracket
        QCOMPARE(fake::script().releases.load(), 2);
        QCOMPARE(app.pendingRescans.load(), -1);
    }

    void statusRequestWaitingBeforeANetworkRequestIsSkipped() {
        AppState app{fake::Table(), nullptr, nullptr};
        Gate gate;
        Log log;
        StartRescanWorker(app, [&] {
            log.Add("running");
            gate.Pass();
        });
        QVERIFY(WaitUntil([&] { return log.Entries() == "running;"; }));
        StartQueued(app, [&] { log.Add("status"); });
        StartQueued(app, [&] { log.Add("network"); });
        gate.Open();
        QVERIFY(WaitUntil([] { return LiveWorkers() == 0; }));
        QCOMPARE(log.Entries(), std::string("running;network;"));
    }

    void loneRequestRefreshesAndSemaphoreRefusesASecondRelease() {
        AppState app{fake::Table(), nullptr, nullptr};
        int runs = 0;
        QVERIFY(RunRescan(app, [&] { ++runs; }));
        QCOMPARE(runs, 1);
        QVERIFY(!WorkerSemaphore().Release());  // already at its maximum of 1
    }

    void messageSentFromAWorkerIsHandledOnTheReceiversThread() {
        Receiver receiver;
        std::atomic<qintptr> answer{0};
        StartWorker([&] { answer = SendAppMessage(&receiver, WM_DEV_NAME_CHECK, 0, 21); });
        QTRY_COMPARE(answer.load(), qintptr{42});
        QCOMPARE(receiver.messages, 1);
        QVERIFY(receiver.onOwnThread);
    }

    // Timer 4 trims in every page; timer 3 refreshes the Network page only while it may.
    void pageTimersDoNothingWhilePageIsNotShown_data() {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("autoRefresh");
        QTest::addColumn<int>("expectedRefreshes");
        QTest::newRow("hidden page") << 0 << 1 << 0;
        QTest::newRow("shown page") << 1 << 1 << 1;
        QTest::newRow("shown, automatic refresh off") << 1 << 0 << 0;
    }
    void pageTimersDoNothingWhilePageIsNotShown() {
        QFETCH(int, shown);
        QFETCH(int, autoRefresh);
        QFETCH(int, expectedRefreshes);
        QWidget mainWindow;
        AppState app{fake::Table(), nullptr, &mainWindow};
        CNetworkDlg page(app, &mainWindow);
        page.shown = static_cast<unsigned char>(shown);
        page.autoRefresh = static_cast<unsigned char>(autoRefresh);
        // A reference timer of the same interval, on the same loop: once it has fired five
        // times, so has the page's timer, however long the machine kept the test waiting.
        int ticks = 0;
        QTimer reference;
        connect(&reference, &QTimer::timeout, [&ticks] { ++ticks; });
        reference.start(5);
        page.SetPageTimer(kNetworkRefreshTimer, 5);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 10000);
        QVERIFY(WaitUntil([] { return LiveWorkers() == 0; }));
        // Piled-up refreshes collapse, so a shown page refreshed at least once; a hidden one
        // never did.
        const int refreshes = fake::script().locks.load();
        if (expectedRefreshes == 0) {
            QCOMPARE(refreshes, 0);
        } else {
            QVERIFY(refreshes >= 1);
        }
    }

    void statusTimerActivatesOnlyWhileShown() {
        QWidget mainWindow;
        AppState app{fake::Table(), nullptr, &mainWindow};
        CStatusDlg page(app, &mainWindow);
        page.FirePageTimer(kStatusRefreshTimer);
        QCOMPARE(page.activations(), 0);
        page.shown = 1;
        page.FirePageTimer(kStatusRefreshTimer);
        QCOMPARE(page.activations(), 1);
        QVERIFY(page.HasPageTimer(kStatusRefreshTimer));  // the activation set its timers
        QVERIFY(page.HasPageTimer(kTrimTimer));
        QVERIFY(WaitUntil([] { return LiveWorkers() == 0; }));
    }
};

QTEST_MAIN(WorkersTest)
#include "test_workers.moc"
