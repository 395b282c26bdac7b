#include "single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace zentrivo {

namespace {

const QByteArray kShowRequest = "show\n";

}  // namespace

QString SingleInstance::DefaultName() {
    return QStringLiteral("CORVANE-ZENTRIVO-") + QString::number(getuid());
}

namespace {

// The user's own runtime directory (mode 0700), so that no other user can take the lock or
// the socket away; the temporary directory only when there is none.
QString PrivateDirectory() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

}  // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent),
      name_(QDir(PrivateDirectory()).filePath(name)),
      lock_(name_ + QStringLiteral(".lock")) {
    lock_.setStaleLockTime(0);  // a lock is stale only when its process is gone
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Claim() {
    return lock_.tryLock(0);
}

bool SingleInstance::Listen() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left under this name belongs to a dead instance.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) {
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
    return true;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kShowRequest.size()) {
                    socket->disconnectFromServer();  // not our request
                }
                return;
            }
            const bool show = socket->readLine(64) == kShowRequest;
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            if (show) {
                emit showRequested();
            }
        });
    }
}

bool SingleInstance::HandOver(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;  // the first instance is still starting: simply end
    }
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    const bool answered = socket.waitForReadyRead(timeoutMs) && socket.readLine(8) == "ok\n";
    socket.disconnectFromServer();
    return answered;
}

}  // namespace zentrivo
