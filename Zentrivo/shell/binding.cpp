/*
 * Loads the Ferrovex library with dlopen and fills the EntryPoints table by looking up each export
 * with dlsym. The same entry-point lists that declare the slots drive the lookups and the name
 * checks in Has, so all three stay in step. Required exports that are absent go into
 * BindResult::missing; absent optional ones leave their slot null and are not reported. The
 * Describe functions turn a BindResult into translated messages for the user.
 */
#include "binding.h"

#include <QCoreApplication>
#include <QDir>

#include <dlfcn.h>

#include <algorithm>

namespace zentrivo {

namespace {

// Looks one export up; records it as missing when the library does not have it.
template <class Fn>
void BindSlot(void* library, const char* name, Fn& slot, QStringList& missing) {
    // A null address from dlsym counts as missing, so the slot keeps its nullptr default.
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
    // RTLD_NOW resolves the library's own symbols at load time, so an unresolved dependency fails
    // here and not at the first call. RTLD_LOCAL keeps its symbols out of the global namespace.
    void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        // Falls back to the path so that loadError is never empty on failure, since
        // DescribeBindFailure tests it.
        result.loadError = error != nullptr ? QString::fromLocal8Bit(error) : path;
        return result;
    }
#define ZENTRIVO_BIND(name) BindSlot(library, #name, result.table.name, result.missing);
    // Expands to one BindSlot call per required export, in list order, so missing keeps the lookup
    // order.
    ZENTRIVO_ENTRY_POINTS(ZENTRIVO_BIND)
#undef ZENTRIVO_BIND
    QStringList absentOptional;  // not missing: the binding is complete without them
#define ZENTRIVO_BIND_OPTIONAL(name) BindSlot(library, #name, result.table.name, absentOptional);
    ZENTRIVO_OPTIONAL_ENTRY_POINTS(ZENTRIVO_BIND_OPTIONAL)
#undef ZENTRIVO_BIND_OPTIONAL
    result.library = library;
    return result;
}

// Compares the name against each slot's name in turn; a name that is not in either list gives
// false.
bool EntryPoints::Has(std::string_view name) const {
#define ZENTRIVO_HAS(slot)        \
    if (name == #slot) {          \
        return (slot) != nullptr; \
    }
    ZENTRIVO_ENTRY_POINTS(ZENTRIVO_HAS)
    ZENTRIVO_OPTIONAL_ENTRY_POINTS(ZENTRIVO_HAS)
#undef ZENTRIVO_HAS
    return false;
}

bool EntryPoints::HasAll(std::span<const char* const> names) const {
    return std::all_of(names.begin(), names.end(), [this](const char* name) { return Has(name); });
}

namespace {

QString ListSeparator() {
    //: Between the items of a list in a sentence.
    return QCoreApplication::translate("zentrivo::Binding", "、");
}

QString LibraryPath(const QString& directory) {
    return QDir::toNativeSeparators(
        QDir(directory).filePath(QString::fromLatin1(kLibraryFileName)));
}

QString MissingExportsLine(const BindResult& result, const QString& directory) {
    return QCoreApplication::translate("zentrivo::Binding", "程序库 %1 缺少以下 %2 个入口：\n\n%3")
        .arg(LibraryPath(directory))
        .arg(result.missing.size())
        .arg(result.missing.join(QStringLiteral(", ")));
}

}  // namespace

QString DescribeBindFailure(const BindResult& result, const QString& directory) {
    // A load failure takes precedence, because then no exports were looked up.
    if (!result.loadError.isEmpty()) {
        return QCoreApplication::translate("zentrivo::Binding",
                                           "无法加载程序库 %1。\n\n%2\n\n程序将退出。")
            .arg(LibraryPath(directory), result.loadError);
    }
    return MissingExportsLine(result, directory) +
           QCoreApplication::translate("zentrivo::Binding", "\n\n程序将退出。");
}

QString DescribeMissingEntryPoints(const BindResult& result, const QString& directory,
                                   const QStringList& disabledPages) {
    return MissingExportsLine(result, directory) +
           QCoreApplication::translate("zentrivo::Binding", "\n\n需要它们的页面暂不可用：%1。")
               .arg(disabledPages.join(ListSeparator()));
}

}  // namespace zentrivo
