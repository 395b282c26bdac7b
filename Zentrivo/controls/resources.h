// The program's pictures are compiled in as Qt resources under ":/res/".
#pragma once

#include <QCursor>
#include <QPixmap>
#include <QString>

namespace zentrivo {

// Registers the compiled-in resources; the program and every test call it once at start.
void InitResources();

// The picture res/<name>.png, or a null pixmap when there is none.
QPixmap LoadPngResource(const QString& name);

// The hand pointer (32 x 32, hot spot at 5, 0).
QCursor HandCursor();

}  // namespace zentrivo
