// zentrivo-demo: the program with the demo's tour, which saves a picture of each page and
// dialog when ZENTRIVO_DEMO_SHOTS names a directory.
#include "../app/run.h"
#include "demo_tour.h"

int main(int argc, char** argv) {
    const QString tourDirectory = qEnvironmentVariable("ZENTRIVO_DEMO_SHOTS");
    return zentrivo::RunZentrivo(
        argc, argv,
        [tourDirectory](zentrivo::CZentrivoDlg* window, const zentrivo::MilestoneNote& note) {
            if (!tourDirectory.isEmpty()) {
                zentrivo::StartDemoTourAfterFirstPaint(window, tourDirectory, note);
            }
        });
}
