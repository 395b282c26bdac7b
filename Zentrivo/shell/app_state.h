// The application's one state: made once by the main window (or by a test standing in for it)
// and handed by reference to every page and dialog, so that nothing they share is a global.
#pragma once

#include <atomic>

#include "binding.h"

class QWidget;

namespace zentrivo {

class ConfigStore;

struct AppState {
    AppState(const EntryPoints& boundLibrary, ConfigStore* configStore, QWidget* window)
        : library(boundLibrary), store(configStore), mainWindow(window) {}
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // The bound library's entry points.
    const EntryPoints library;
    // config.ini; null where nothing is remembered (tests of a page alone).
    ConfigStore* const store;
    // The owner of the notices: receives WM_RESULT_NOTICE, WM_DEVICE_PRESENCE and the like.
    QWidget* const mainWindow;
    // The local device's family as the latest exchange found it (1: Broadcom family).
    std::atomic<int> brcmLocal{0};
    // Rescan workers waiting for or holding the worker semaphore, minus one; -1 when none.
    std::atomic<int> pendingRescans{-1};
};

}  // namespace zentrivo
