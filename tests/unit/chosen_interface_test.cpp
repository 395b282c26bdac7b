// The interface named in FERROVEX_INTERFACE is the only one searched: a host whose two ports
// both reach a powerline adapter uses the one chosen, whichever the system lists first.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "fixture.h"
#include "network/family.h"

namespace fvx::test {
namespace {

// Sets FERROVEX_INTERFACE for one case, and takes it away again.
class ChosenInterface {
public:
    explicit ChosenInterface(const char* name) {
        if (name != nullptr)
            setenv("FERROVEX_INTERFACE", name, 1);
        else
            unsetenv("FERROVEX_INTERFACE");
    }
    ~ChosenInterface() { unsetenv("FERROVEX_INTERFACE"); }
    ChosenInterface(const ChosenInterface&) = delete;
    ChosenInterface& operator=(const ChosenInterface&) = delete;
};

TEST(ChosenInterfaceSearch, OnlyTheChosenInterfaceIsSearched) {
    struct Case {
        const char* chosen;
        unsigned char family;  // 0: no local device found
        int opens;             // adapters opened by the search
    };
    const Case cases[] = {
        {nullptr, 1, 1},  // no choice: the first that answers, as before
        {"", 1, 1},       // an empty choice is none
        {"plc0", 1, 1},  {"plc1", 2, 1},
        {"eth7", 0, 0},  // not an adapter of this host: nothing is searched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen == nullptr ? "(unset)" : c.chosen);
        const ChosenInterface chosen(c.chosen);
        Host host({Wire(0, Devices({QcaLocalDevice()})),
                   Wire(1, Devices({BrcmDevice("00:1F:84:00:00:01", true)}))});
        HandleLock(host.session);
        EXPECT_EQ(network::GetPLCType(host.session), c.family);
        EXPECT_EQ(host.link.opens, c.opens);
        if (c.family != 0) {
            EXPECT_EQ(host.session.host, HostMac(c.family == 1 ? 0 : 1));
        }
        HandleRelease(host.session);
    }
}

}  // namespace
}  // namespace fvx::test
