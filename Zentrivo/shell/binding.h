// The table of Ferrovex entry points. The library is loaded at run time from the program's own
// directory; every call Zentrivo makes goes through this table, which is filled once on the
// user-interface thread before any page or worker exists and only read afterwards. Tests hand
// the main window a table of their own.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <span>
#include <string_view>

#include "ferrovex.h"

namespace zentrivo {

// The exports, in the order they are looked up.
#define ZENTRIVO_ENTRY_POINTS(X) \
    X(GetLocalDevInfo)           \
    X(SetLocalDevNetworkName)    \
    X(SetLocalAllDevNetworkName) \
    X(MatchNwkName)              \
    X(SetQosData)                \
    X(SetQosDataFromPara)        \
    X(SetQosDataFromPIB)         \
    X(GetQosData)                \
    X(GetQosDataAndPIB)          \
    X(ResetLocalDev)             \
    X(ResetDevDefault)           \
    X(GetRmtDevInfo)             \
    X(AddRmtDev)                 \
    X(CheckAddDevKey)            \
    X(MatchAddDevDak)            \
    X(UpGradeLocalDev)           \
    X(BrcmDiscovery)             \
    X(BrcmGetParam)              \
    X(BrcmGetAvlnHfid)           \
    X(BrcmSetAvlnHfid)           \
    X(BrcmNetworkStatus)         \
    X(BrcmLocalReset)            \
    X(BrcmAllReset)              \
    X(BrcmSetAllAvlnHfid)        \
    X(BrcmGetQos)                \
    X(BrcmSetQos)                \
    X(BrcmUpgrade)               \
    X(BrcmGetStaInfo)            \
    X(BrcmAddRmtDev)             \
    X(BrcmMatchAddDevDak)        \
    X(GetPLCType)                \
    X(AllNetworkStatus)          \
    X(ResetExceptLocal)          \
    X(SetHfidExceptLocal)        \
    X(HandleLock)                \
    X(HandleRelease)             \
    X(GetLastOutcomes)

// Exports a library may lack without being incomplete: a slot stays empty when the library has
// no such export, and what calls it is hidden.
#define ZENTRIVO_OPTIONAL_ENTRY_POINTS(X) X(GetLinkMap)

// Each slot's type is the export's own declaration in the library header, so a change there
// cannot leave a slot of another shape behind.
#define ZENTRIVO_FN_TYPE(name) using name##Fn = decltype(&::name);
ZENTRIVO_ENTRY_POINTS(ZENTRIVO_FN_TYPE)
ZENTRIVO_OPTIONAL_ENTRY_POINTS(ZENTRIVO_FN_TYPE)
#undef ZENTRIVO_FN_TYPE

struct EntryPoints {
#define ZENTRIVO_SLOT(name) name##Fn name = nullptr;
    ZENTRIVO_ENTRY_POINTS(ZENTRIVO_SLOT)
    ZENTRIVO_OPTIONAL_ENTRY_POINTS(ZENTRIVO_SLOT)
#undef ZENTRIVO_SLOT

    // Whether the slot of this export is filled.
    bool Has(std::string_view name) const;
    // Whether every one of these slots is filled.
    bool HasAll(std::span<const char* const> names) const;
};

inline constexpr std::array kExportNames = {
#define ZENTRIVO_NAME(name) #name,
    ZENTRIVO_ENTRY_POINTS(ZENTRIVO_NAME)
#undef ZENTRIVO_NAME
};
static_assert(kExportNames.size() == 37);

constexpr bool IsExportName(std::string_view name) {
    for (std::string_view each : kExportNames) {
        if (each == name) {
            return true;
        }
    }
    return false;
}

// Every name in the list is an export Zentrivo binds.
constexpr bool AreExportNames(std::span<const char* const> names) {
    for (const char* name : names) {
        if (!IsExportName(name)) {
            return false;
        }
    }
    return true;
}

// What the main window and the rescan worker call themselves, whatever page is shown: without
// these Zentrivo cannot run at all.
inline constexpr std::array<const char*, 3> kShellEntryPoints = {"GetLocalDevInfo", "HandleLock",
                                                                 "HandleRelease"};
static_assert(AreExportNames(kShellEntryPoints));

// A library that lacks some exports still binds: the slots of the missing ones stay empty, and
// every page that would call one of them stays disabled (the pages say which they call).
struct BindResult {
    void* library = nullptr;  // kept for the life of the process, never unloaded
    EntryPoints table;
    QString loadError;    // why the library file could not be loaded; empty when it was
    QStringList missing;  // exports the library does not have, in lookup order
    bool complete() const { return library != nullptr && missing.isEmpty(); }
    bool shellCanRun() const { return library != nullptr && table.HasAll(kShellEntryPoints); }
};

inline constexpr const char* kLibraryFileName = "libferrovex.so";

// Loads kLibraryFileName from directory and looks up every export.
BindResult BindLibrary(const QString& directory);

// The user-facing description of a binding the program cannot start with (Chinese, names the
// missing parts).
QString DescribeBindFailure(const BindResult& result, const QString& directory);

// The user-facing warning of a library that lacks exports some pages need: names the missing
// exports and the titles of the pages that stay disabled.
QString DescribeMissingEntryPoints(const BindResult& result, const QString& directory,
                                   const QStringList& disabledPages);

}  // namespace zentrivo
