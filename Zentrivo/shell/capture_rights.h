// Why the library may find no local device: the process may lack the right to open network
// adapters, or no adapter answers. The pages say which in the window instead of showing an
// empty list.
#pragma once

#include <QString>

#include <optional>

namespace zentrivo {

// Whether this process may capture on network adapters: root, CAP_NET_RAW in its effective
// capability set, or the capture helper beside the library (where the library finds it) may be
// run by this user and carries the capabilities.
bool MayCapture();

// Zentrivo loads a toolkit and its plugins, which a user can point at code of their own, so it
// never runs with rights: a program started with more than its user has (capabilities given
// to the file by hand, or by an old package) gives them all up here, before anything of Qt is
// loaded. False when that failed and the program must not go on.
bool DropInheritedRights();
// Tests decide the answer; nullopt asks the system again.
void OverrideMayCapture(std::optional<bool> answer);

// What a page shows in place of its contents when no local device was found.
QString NoDeviceHint(bool mayCapture);

}  // namespace zentrivo
