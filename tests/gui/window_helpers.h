// What the tests that start the main window share: the window over the stand-in table, and a
// config.ini written before it starts.
#pragma once

#include <QFile>
#include <QtTest>

#include <memory>

#include "app/zentrivo_dlg.h"
#include "fake_entry_points.h"

namespace window_test {

// The main window over the stand-in table, initialised; null when it could not bind.
inline std::unique_ptr<zentrivo::CZentrivoDlg> MakeWindow(bool trayAvailable = true) {
    auto window = std::make_unique<zentrivo::CZentrivoDlg>(
        zentrivo::ShellOptions{fake::BoundTable, trayAvailable});
    if (!window->Initialise()) {
        return nullptr;
    }
    return window;
}

inline void WriteConfig(const fake::ScopedCurrentDir& dir, const QByteArray& content) {
    QFile file(dir.file(QStringLiteral("config.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

}  // namespace window_test
