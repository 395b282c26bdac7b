#include "capture_rights.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

#include <atomic>

namespace zentrivo {

namespace {

constexpr int kCapNetRaw = 13;
// -1 asks the system; 0 or 1 is a test's answer.
std::atomic<int> overridden{-1};

bool EffectiveCapability(int capability) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    static const QRegularExpression kCapEff(QStringLiteral("^CapEff:\\s*([0-9a-fA-F]+)"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = kCapEff.match(QString::fromLatin1(status.readAll()));
    if (!match.hasMatch()) {
        return false;
    }
    bool ok = false;
    const qulonglong mask = match.captured(1).toULongLong(&ok, 16);
    return ok && (mask & (1ULL << capability)) != 0;
}

}  // namespace

bool MayCapture() {
    const int answer = overridden.load();
    if (answer >= 0) {
        return answer == 1;
    }
    return geteuid() == 0 || EffectiveCapability(kCapNetRaw);
}

void OverrideMayCapture(std::optional<bool> answer) {
    overridden = answer ? (*answer ? 1 : 0) : -1;
}

QString NoDeviceHint(bool mayCapture) {
    if (!mayCapture) {
        return QStringLiteral(
                   "Zentrivo 没有打开网络适配器的权限，无法查找电力线设备。\n"
                   "请以 root 身份运行，或授予抓包权限：sudo setcap "
                   "cap_net_raw,cap_net_admin+ep %1")
            .arg(QCoreApplication::applicationFilePath());
    }
    return QStringLiteral(
        "未找到本地电力线设备。\n"
        "请确认电力线适配器已通电，并用网线连接到本机网口，然后点击“刷新”。");
}

}  // namespace zentrivo
