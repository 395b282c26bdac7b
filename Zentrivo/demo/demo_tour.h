// The demo's tour of the window: once the Network page has shown its first refresh, saves a
// picture of it, of the Status page after its refresh, of the add-device dialog over the
// window, of the Advanced page after its refresh, of the System page and of the upgrade dialog
// over it, then reports where they are. Started only when ZENTRIVO_DEMO_SHOTS names a directory.
#pragma once

#include <QString>

#include <functional>

namespace zentrivo {

class CZentrivoDlg;

// note receives "shot NAME PATH" for each picture and "tour-done" at the end.
void StartDemoTour(CZentrivoDlg* window, const QString& directory,
                   std::function<void(const QString&)> note);
// Starts the tour once the window has painted itself for the first time.
void StartDemoTourAfterFirstPaint(CZentrivoDlg* window, const QString& directory,
                                  std::function<void(const QString&)> note);

}  // namespace zentrivo
