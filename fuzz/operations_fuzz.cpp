// The device operations end to end over a link that hears only what the input scripts. The
// first byte picks an operation, the second a second one (or none), the third sets whether
// both run inside a HandleLock bracket and whether the host has one adapter or two; the rest
// is the frames every receive takes in turn (see SplitFrames). After every call the use
// counter must be back where it was and no adapter may be left open.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "operations.h"
#include "scripted_link.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The library's diagnostics would drown the fuzzer's own output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const auto& operations = fuzz::Operations();
    const std::size_t first = data[0] % operations.size();
    const std::size_t second = data[1] % (operations.size() + 1);  // the last value: none
    const bool bracket = (data[2] & 1) != 0;
    const int adapters = 1 + ((data[2] >> 1) & 1);

    fuzz::VirtualClock clock;
    fuzz::ScriptedLink link(clock, fuzz::SplitFrames(std::span(data + 3, size - 3)), adapters);
    fvx::Session session(link, clock);
    fuzz::Harness harness{session, link.openPorts, bracket};

    if (bracket)
        fuzz::Harness::Check(fvx::HandleLock(session) == 1);
    operations[first].run(harness);
    if (second < operations.size())
        operations[second].run(harness);
    if (bracket) {
        fuzz::Harness::Check(fvx::HandleRelease(session) == 1);
        fuzz::Harness::Check(session.useHandle == 0 && !session.held && link.openPorts == 0);
    }
    return 0;
}
