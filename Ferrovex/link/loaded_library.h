// A system library loaded when it is first needed rather than when the program starts: a
// command that never needs it then neither maps it nor resolves its symbols.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace fvx {

class LoadedLibrary {
public:
    // Loads `soname` from the system's library directories, or throws std::runtime_error
    // saying why. The library stays loaded for the life of the process. Its own calls (and
    // those of the libraries it needs) are bound when first made, as at start-up; the calls
    // we take are resolved at once by resolve().
    explicit LoadedLibrary(const char* soname)
        : soname_(soname), handle_(dlopen(soname, RTLD_LAZY | RTLD_LOCAL)) {
        if (handle_ == nullptr)
            throw std::runtime_error(std::string("cannot load ") + soname + ": " + dlerror());
    }

    // Sets `function` to the library's `name`, or throws std::runtime_error.
    template <class Function>
    void resolve(const char* name, Function& function) const {
        function = reinterpret_cast<Function>(dlsym(handle_, name));
        if (function == nullptr)
            throw std::runtime_error(std::string("cannot find ") + name + " in " + soname_);
    }

private:
    const char* soname_;
    void* handle_;
};

}  // namespace fvx
