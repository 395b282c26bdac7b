#include "binding.h"

#include <QDir>

#include <dlfcn.h>

namespace zentrivo {

namespace {

// Looks one export up; records it as missing when the library does not have it.
template <class Fn>
void BindSlot(void* library, const char* name, Fn& slot, QStringList& missing) {
    void* address = dlsym(library, name);
    if (address == nullptr) {
        missing.append(QString::fromLatin1(name));
        return;
    }
    slot = reinterpret_cast<Fn>(address);
}

}  // namespace

BindResult BindLibrary(const QString& directory) {
    BindResult result;
    const QString path = QDir(directory).filePath(QString::fromLatin1(kLibraryFileName));
    void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        result.loadError = error != nullptr ? QString::fromLocal8Bit(error) : path;
        return result;
    }
#define ZENTRIVO_BIND(name) BindSlot(library, #name, result.table.name, result.missing);
    ZENTRIVO_ENTRY_POINTS(ZENTRIVO_BIND)
#undef ZENTRIVO_BIND
    if (!result.missing.isEmpty()) {
        // A partial table must never reach a page: drop the library and the slots together.
        dlclose(library);
        result.table = EntryPoints{};
        return result;
    }
    result.library = library;
    return result;
}

QString DescribeBindFailure(const BindResult& result, const QString& directory) {
    const QString path = QDir(directory).filePath(QString::fromLatin1(kLibraryFileName));
    if (!result.loadError.isEmpty()) {
        return QStringLiteral("无法加载程序库 %1。\n\n%2\n\n程序将退出。")
            .arg(QDir::toNativeSeparators(path), result.loadError);
    }
    return QStringLiteral("程序库 %1 缺少以下 %2 个入口：\n\n%3\n\n程序将退出。")
        .arg(QDir::toNativeSeparators(path))
        .arg(result.missing.size())
        .arg(result.missing.join(QStringLiteral(", ")));
}

}  // namespace zentrivo
