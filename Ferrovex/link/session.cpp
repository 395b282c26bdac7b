#include "link/session.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "link/helper_link.h"
#include "link/pcap_link.h"

namespace fvx {

Session& DefaultSession() {
    static const std::unique_ptr<Link> link = ProductionLink();
    static SteadyClock clock;
    static ProcessLock turns(ProcessLockPath(), kProcessLockWaitMs, clock);
    static Session session(*link, clock, &turns);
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
    if (s.turns != nullptr && !s.turns->holdForBracket()) {
        --s.useHandle;  // another process kept the adapter: refused as a busy bracket is
        return 0;
    }
    // Nothing should be held while no call counts; an adapter that a lone discovery left
    // open is closed here rather than forgotten.
    s.held.reset();
    return 1;
}

int HandleRelease(Session& s) {
    const int left = --s.useHandle;
    // The held adapter is closed only while no call runs: a call still running inside the
    // ended bracket closes it itself when it ends, as the last count.
    if (const std::unique_lock noCallRuns(s.calls, std::try_to_lock); noCallRuns) {
        if (s.useHandle == 0)
            s.bracketFamily = 0;
        ReleaseHeldAdapter(s);
    }
    // The bracket's hold ends with its release even while another thread's call still runs:
    // that call's own hold keeps the turn until it returns.
    if (s.turns != nullptr)
        s.turns->endBracket();
    return left == 0 ? 1 : 0;
}

}  // namespace fvx
