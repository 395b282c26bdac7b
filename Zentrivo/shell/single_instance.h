// One Zentrivo per user. The first start holds a lock file; once its main window is ready it
// also listens on a local socket that only this user can reach. A second start finds the lock
// taken, asks the first (if it listens yet) to show itself, and ends without a window.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>

#include <memory>

namespace zentrivo {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The per-user name: "CORVANE-ZENTRIVO" and the user id.
    static QString DefaultName();

    // The lock file and the socket take the name in the user's runtime directory.
    explicit SingleInstance(const QString& name = DefaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first instance (it now holds the lock).
    bool Claim();
    // First instance: answer second starts from now on (the main window is ready).
    bool Listen();
    // Second start: ask the first instance to show itself. False when it does not listen yet
    // (still starting) or did not take the request within the time limit.
    bool HandOver(int timeoutMs = 2000);

signals:
    // A second start asked this instance to show its window.
    void showRequested();

private:
    void OnConnection();

    QString name_;
    QLockFile lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace zentrivo
