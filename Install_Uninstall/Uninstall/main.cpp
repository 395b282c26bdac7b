// Brennick: removes the installed product. It reads no arguments, shows no window, starts the
// removal and ends with 0 without waiting for it.
#include <unistd.h>

#include "brennick.h"

int main() {
    return brennick::Run(BRENNICK_PACKAGE, brennick::SpawnDetached, geteuid() == 0);
}
