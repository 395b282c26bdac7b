// The Network page with 32 devices over the stand-in library: how long the user-interface
// thread takes from a refresh's return to the painted list, the longest gap in its event loop
// while refreshes run, and the resident memory over many refreshes; then the Advanced page's
// quality-of-service save, Save pressed to its notice closed, and the longest gap in the event
// loop meanwhile. Prints a table.
//
//   zentrivo_pages_bench [REFRESHES]   (default 150: ten minutes of 4-second refreshes)
#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "controls/resources.h"
#include "fake_entry_points.h"
#include "heartbeat.h"
#include "page_helpers.h"
#include "pages/network_dlg.h"
#include "pages/qos_dlg.h"
#include "settings_fakes.h"
#include "shell/config_store.h"
#include "shell/messages.h"
#include "shell/workers.h"

using namespace zentrivo;
using zentrivo_bench::Heartbeat;

namespace {

constexpr int kLibraryMs = 40;  // what the stand-in's AllNetworkStatus takes
constexpr int kSaves = 30;

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

NetworkStatus ThirtyTwoDevices() {
    NetworkStatus status{};
    status.localType = 0x21;
    const uint8_t local[6] = {0x02, 0, 0, 0, 0, 0x01};
    std::memcpy(status.localMac, local, 6);
    std::memcpy(status.localPassword, "LOCA-LLOC-ALLO-CALL", 19);
    status.qcaCount = 27;
    for (int i = 0; i < 27; ++i) {
        DeviceInfo& device = status.qcaStations[i];
        const uint8_t mac[6] = {0x02, 0, 0, 0, 1, static_cast<uint8_t>(i)};
        std::memcpy(device.mac, mac, 6);
        device.answered = 1;
        device.deviceId = i % 2 == 0 ? 0x20 : 0x26;
        device.txRate = static_cast<uint16_t>(100 + i);
    }
    status.brcmCount = 4;
    for (int i = 0; i < 4; ++i) {
        BrcmStation& station = status.brcmStations[i];
        const uint8_t mac[6] = {0x02, 0, 0, 0, 2, static_cast<uint8_t>(i)};
        std::memcpy(station.mac, mac, 6);
        station.txRate[0] = 0x01;
        station.txRate[1] = static_cast<uint8_t>(i);
    }
    return status;
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

// Saves of the Advanced page (a Qualcomm-family reading, a preset chosen): each from the press
// of Save to its notice closed; per save the event loop's longest gap, and the time taken.
void SaveRows() {
    settings_fake::Reset();
    pages_test::MainWindowStandIn main;
    AppState state{settings_fake::Table(), nullptr, &main};
    CAdvanceDlg page(state, &main);
    main.show();
    SendAppMessage(&page, WM_ACTIVATE);  // the page's reading, on a rescan worker
    pages_test::Settle();
    page.quickMode()->click();
    page.presetButton(kInternet)->click();

    std::vector<double> gapsMs;
    std::vector<double> savesMs;
    std::vector<QString> notices;
    Heartbeat gaps;
    for (int i = 0; i < kSaves; ++i) {
        pages_test::MessageCloser closer;
        QElapsedTimer took;
        gaps.Start();
        took.start();
        page.saveButton()->click();
        while (closer.texts.isEmpty() || LiveWorkers() > 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        savesMs.push_back(static_cast<double>(took.nsecsElapsed()) / 1e6);
        gaps.Stop();
        gapsMs.push_back(static_cast<double>(gaps.longestMs()));
        notices.push_back(closer.texts.last());
    }
    std::printf("\nAdvanced page, quality-of-service save (%d saves; stand-in library)\n\n", kSaves);
    std::printf("| measure | value |\n|---|---|\n");
    std::printf("| Save pressed -> notice closed, median | %.2f ms |\n", Percentile(savesMs, 0.5));
    std::printf("| longest event-loop gap during a save, median | %.0f ms |\n",
                Percentile(gapsMs, 0.5));
    std::printf("| longest event-loop gap during a save, worst | %.0f ms |\n",
                Percentile(gapsMs, 1.0));
    std::printf("| notice of the last save | %s |\n", qPrintable(notices.back()));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitResources();
    const int refreshes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 150;

    fake::ScopedCurrentDir dir;
    ConfigStore store;
    store.LoadConfig();
    for (int i = 0; i < 10; ++i) {  // some devices are remembered, the others get names
        const uint8_t mac[6] = {0x02, 0, 0, 0, 1, static_cast<uint8_t>(i)};
        store.StoreDevice(DeviceEntry{QStringLiteral("设备房间%1").arg(i),
                                      QStringLiteral("ABCD-EFGH-IJKL-MNOP"), MacText(mac), i % 2});
    }
    {
        std::lock_guard lock(fake::script().mutex);
        fake::script().knobs.network = ThirtyTwoDevices();
        fake::script().knobs.networkDelayMs = kLibraryMs;
    }
    QWidget window;
    window.resize(665, 483);
    AppState state{fake::Table(), &store, nullptr};
    CNetworkDlg page(state, &window);
    page.move(10, 125);
    window.show();

    Heartbeat gaps;

    std::vector<double> applyMs;
    long rssAfterWarmUp = 0;
    QElapsedTimer applyClock;
    QObject::connect(&page, &CNetworkDlg::refreshed, &page, [&] {
        window.repaint();  // the list painted
        applyMs.push_back(static_cast<double>(applyClock.nsecsElapsed()) / 1e6);
    });

    for (int i = 0; i < refreshes; ++i) {
        if (i == 10) {
            rssAfterWarmUp = ResidentKiB();
            gaps.Start();
        }
        const size_t before = applyMs.size();
        // The worker computes the fills; the clock starts when it hands them back.
        StartWorker([&page, &applyClock] {
            LibraryTurn turn(fake::Table(), LibraryTurn::kWithBracket);
            NetworkRefresh refresh = page.ComputeRefresh();
            applyClock.start();
            emit page.refreshComputed(std::move(refresh));
        });
        while (applyMs.size() == before) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        if (i % 7 == 6) {
            TrimWorkingSet();  // the page's 30-second timer
        }
    }
    gaps.Stop();
    const qint64 longestGapMs = gaps.longestMs();
    WaitForWorkers(5000);
    const long rssEnd = ResidentKiB();
    applyMs.erase(applyMs.begin(), applyMs.begin() + 10);

    std::printf(
        "Network page, 32 devices, %d refreshes (%d after warm-up; stand-in library "
        "answers in %d ms)\n\n",
        refreshes, refreshes - 10, kLibraryMs);
    std::printf("| measure | value |\n|---|---|\n");
    std::printf("| refresh return -> painted list, median | %.2f ms |\n", Percentile(applyMs, 0.5));
    std::printf("| refresh return -> painted list, 95th percentile | %.2f ms |\n",
                Percentile(applyMs, 0.95));
    std::printf("| refresh return -> painted list, worst | %.2f ms |\n", Percentile(applyMs, 1.0));
    std::printf("| longest event-loop gap during refreshes | %lld ms |\n",
                static_cast<long long>(longestGapMs));
    std::printf("| resident memory after warm-up | %ld KiB |\n", rssAfterWarmUp);
    std::printf("| resident memory at the end | %ld KiB |\n", rssEnd);
    std::printf("| growth | %ld KiB |\n", rssEnd - rssAfterWarmUp);
    std::printf("| rows shown | %d |\n", page.rowCount());
    const bool listed = page.rowCount() == 32;
    SaveRows();
    return listed ? 0 : 1;
}
