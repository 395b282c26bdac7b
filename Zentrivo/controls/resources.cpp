#include "resources.h"

#include <QtGlobal>

static void InitZentrivoResources() {
    // Q_INIT_RESOURCE must be used outside any namespace.
    Q_INIT_RESOURCE(zentrivo);
}

namespace zentrivo {

void InitResources() {
    InitZentrivoResources();
}

QPixmap LoadPngResource(const QString& name) {
    return QPixmap(QStringLiteral(":/res/") + name + QStringLiteral(".png"), "PNG");
}

QCursor HandCursor() {
    const QPixmap pointer = LoadPngResource(QStringLiteral("hand_pointer"));
    if (pointer.isNull()) {
        return QCursor(Qt::PointingHandCursor);
    }
    return QCursor(pointer, 5, 0);
}

}  // namespace zentrivo
