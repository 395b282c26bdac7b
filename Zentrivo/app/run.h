// Zentrivo's start: one instance per user, the main window, the message loop, and a clean end.
// The program runs it as it is; the demo's build of the program hooks its tour in.
#pragma once

#include <QString>

#include <functional>

namespace zentrivo {

class CZentrivoDlg;

// Where a start notes its milestones (ZENTRIVO_PAINT_MARKER), for the demo and the benchmark.
using MilestoneNote = std::function<void(const QString&)>;
// Called with the main window before it initialises (it is not on screen yet).
using BeforeInitialise = std::function<void(CZentrivoDlg* window, const MilestoneNote& note)>;

// The program's main: its exit code.
int RunZentrivo(int argc, char** argv, const BeforeInitialise& beforeInitialise = {});

}  // namespace zentrivo
