#include "messages.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>

namespace zentrivo {

void PostAppMessage(QObject* receiver, int message, qintptr wParam, qintptr lParam) {
    QCoreApplication::postEvent(receiver, new AppMessage(message, wParam, lParam));
}

qintptr SendAppMessage(QObject* receiver, int message, qintptr wParam, qintptr lParam) {
    AppMessage event(message, wParam, lParam);
    if (receiver->thread() == QThread::currentThread()) {
        QCoreApplication::sendEvent(receiver, &event);
    } else {
        QMetaObject::invokeMethod(
            receiver, [receiver, &event] { QCoreApplication::sendEvent(receiver, &event); },
            Qt::BlockingQueuedConnection);
    }
    return event.result;
}

void PostClose(QObject* dialog) {
    // Queued with the dialog as context: if the user has ended the dialog already and it is
    // gone, the request is dropped with it.
    QMetaObject::invokeMethod(
        dialog,
        [dialog] {
            if (auto* widget = qobject_cast<QWidget*>(dialog)) {
                widget->close();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace zentrivo
