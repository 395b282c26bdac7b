// Moves the X pointer to a point of the screen the way a mouse would, so that the windows
// under it get their enter and leave events: zentrivo-bench rests it on a device panel and
// away from the window to measure what Zentrivo costs while the user does nothing.
//
//   zentrivo_warp_pointer X Y
#include <QCursor>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zentrivo_warp_pointer X Y\n");
        return 2;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QCursor::setPos(x, y);
    QGuiApplication::sync();  // the warp reaches the X server before this process ends
    return 0;
}
