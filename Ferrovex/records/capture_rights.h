// What every front end tells a user whose programs may not use the adapters: the tool, the
// monitoring service and the desktop program's launcher say the same thing.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fvx::records {

// The name of the user this process runs as: the one to add to the group.
inline std::string CurrentUserName() {
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr && *user != '\0' ? user : "$USER";
}

// Outside the group zentrivo a process may neither capture nor take its turn with the
// adapters; a member whose session began before joining is still outside it.
inline std::string NoCaptureRightText(const std::string& user = CurrentUserName()) {
    return "this program may not use the network adapters: only root and the members of the "
           "group zentrivo may (a member whose login began before joining is not one yet); "
           "run `sudo adduser " +
           user + " zentrivo`, then log in again";
}

}  // namespace fvx::records
