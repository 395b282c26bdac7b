/*
 * Decides whether Zentrivo can capture raw network traffic, and drops capabilities it inherited
 * without being root. MayCapture first takes a test's override. Otherwise it accepts an effective
 * uid of root, CAP_NET_RAW in this process's effective set, or a capture helper that is executable
 * and carries file capabilities. NoDeviceHint picks the user-facing text from that answer.
 */
#include "capture_rights.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>

namespace zentrivo {

namespace {

// CAP_NET_RAW's bit number in the Linux capability mask.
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
    // CapEff is a hexadecimal mask: for example, 0x2000 has bit 13 set, which means CAP_NET_RAW is
    // effective.
    const qulonglong mask = match.captured(1).toULongLong(&ok, 16);
    return ok && (mask & (1ULL << capability)) != 0;
}

// The helper the library uses: beside the library Zentrivo loads from its own directory (a
// build tree links it there), else where the package installs it.
bool HelperMayCapture() {
    const QString library =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/libferrovex.so"))
            .canonicalFilePath();
    QString helper = QFileInfo(library).absolutePath() + QStringLiteral("/ferrovex-capture");
    // Uses the packaged helper path when the library cannot be resolved or has no helper beside
    // it.
    if (library.isEmpty() || !QFileInfo::exists(helper)) {
        helper = QStringLiteral(ZENTRIVO_CAPTURE_HELPER);
    }
    const QByteArray path = QFile::encodeName(helper);
    // Called with size 0, getxattr returns the attribute's length, or -1 when there is none. So a
    // positive value means the helper has file capabilities.
    return access(path.constData(), X_OK) == 0 &&
           getxattr(path.constData(), "security.capability", nullptr, 0) > 0;
}

}  // namespace

bool MayCapture() {
    const int answer = overridden.load();
    if (answer >= 0) {
        return answer == 1;
    }
    return geteuid() == 0 || EffectiveCapability(kCapNetRaw) || HelperMayCapture();
}

bool DropInheritedRights() {
    // AT_SECURE is nonzero when the process started with more rights than its user, through setuid
    // or file capabilities.
    if (getauxval(AT_SECURE) == 0 || geteuid() == 0) {
        return true;  // started with no more than its user has; root's lab runs stay root
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    // Clears the ambient set first, then uses capset with all-zero data to empty the effective,
    // permitted and inheritable sets. Both steps must succeed.
    return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0 &&
           syscall(SYS_capset, &header, none) == 0;
}

void OverrideMayCapture(std::optional<bool> answer) {
    // nullopt stores -1, so MayCapture goes back to asking the system.
    overridden = answer ? (*answer ? 1 : 0) : -1;
}

QString NoDeviceHint(bool mayCapture) {
    if (!mayCapture) {
        // %1 is the USER environment variable, or the literal $USER when it is unset.
        return QCoreApplication::translate(
                   "zentrivo::CaptureRights",
                   "Zentrivo 没有打开网络适配器的权限，无法查找电力线设备。\n"
                   "请以 root 身份运行，或请管理员把你加入 zentrivo 组（之后重新登录）："
                   "sudo adduser %1 zentrivo")
            .arg(qEnvironmentVariable("USER", QStringLiteral("$USER")));
    }
    return QCoreApplication::translate(
        "zentrivo::CaptureRights",
        "未找到本地电力线设备。\n"
        "请确认电力线适配器已通电，并用网线连接到本机网口，然后点击“刷新”。");
}

}  // namespace zentrivo
