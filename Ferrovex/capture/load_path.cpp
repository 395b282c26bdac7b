#include "capture/load_path.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

namespace fvx::capture {
namespace {

// The path with every link resolved; the part that does not exist is dropped, since whoever
// could create it must first be able to write the deepest directory that does exist.
std::string DeepestExisting(std::string path) {
    while (!path.empty()) {
        if (char* resolved = realpath(path.c_str(), nullptr)) {
            std::string result(resolved);
            std::free(resolved);
            return result;
        }
        const auto slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return "/";
}

std::string Judge(const std::string& path, const struct stat& st) {
    if (st.st_uid != 0)
        return path + " belongs to uid " + std::to_string(st.st_uid) + ", not root";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path + " is writable by its group or by others";
    return {};
}

int CollectLoaded(dl_phdr_info* info, std::size_t, void* data) {
    auto* names = static_cast<std::vector<std::string>*>(data);
    // The program itself has no name, the kernel's vDSO a bare one: neither came from a file
    // the loader searched for.
    const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (name.find('/') != std::string::npos)
        names->push_back(name);
    return 0;
}

// The directories the loader searches for this program's libraries, in its order.
std::vector<std::string> SearchPath() {
    std::vector<std::string> dirs;
    void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (self == nullptr)
        return dirs;
    Dl_serinfo size{};
    if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
        auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
        info->dls_size = size.dls_size;
        info->dls_cnt = size.dls_cnt;
        if (dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
            for (unsigned i = 0; i < info->dls_cnt; ++i)
                dirs.emplace_back(info->dls_serpath[i].dls_name);
        }
    }
    dlclose(self);
    return dirs;
}

}  // namespace

std::string WritableByOthers(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return "'" + path + "' is a relative path";
    std::string at = DeepestExisting(path);
    for (;;) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0)
            return at + " cannot be examined";
        if (std::string why = Judge(at, st); !why.empty())
            return why;
        if (at == "/")
            return {};
        const auto slash = at.find_last_of('/');
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
}

std::string UnsafeLoadPath() {
    std::vector<std::string> places;
    dl_iterate_phdr(CollectLoaded, &places);
    for (auto& dir : SearchPath())
        places.push_back(dir.empty() ? "." : std::move(dir));
    for (const auto& place : places) {
        if (std::string why = WritableByOthers(place); !why.empty())
            return why;
    }
    return {};
}

}  // namespace fvx::capture
