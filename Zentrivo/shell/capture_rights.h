// Why the library may find no local device: the process may lack the right to open network
// adapters, or no adapter answers. The pages say which in the window instead of showing an
// empty list.
#pragma once

#include <QString>

#include <optional>

namespace zentrivo {

// Whether this process may capture on network adapters: root, or CAP_NET_RAW in its effective
// capability set.
bool MayCapture();
// Tests decide the answer; nullopt asks the system again.
void OverrideMayCapture(std::optional<bool> answer);

// What a page shows in place of its contents when no local device was found.
QString NoDeviceHint(bool mayCapture);

}  // namespace zentrivo
