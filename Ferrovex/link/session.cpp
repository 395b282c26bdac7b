#include "link/session.h"

#include <cstdio>

#include "link/pcap_link.h"

namespace fvx {

Session& DefaultSession() {
    static PcapLink link;
    static SteadyClock clock;
    static Session session(link, clock);
    return session;
}

void ReleaseHeldAdapter(Session& s) {
    if (s.useHandle == 0 && s.held)
        s.held.reset();
}

int HandleLock(Session& s) {
    int expected = 0;
    if (!s.useHandle.compare_exchange_strong(expected, 1)) {
        std::printf("useHandle != 0, %d\n", expected);
        return 0;
    }
    // Nothing should be held while no call counts; an adapter that a lone discovery left
    // open is closed here rather than forgotten.
    s.held.reset();
    return 1;
}

int HandleRelease(Session& s) {
    if (--s.useHandle == 0)
        s.bracketFamily = 0;
    ReleaseHeldAdapter(s);
    return s.useHandle == 0 ? 1 : 0;
}

}  // namespace fvx
