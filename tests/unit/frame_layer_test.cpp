// Frame I/O: padding and limits, the confirm wait, the kernel filter and the call lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fixture.h"
#include "link/bytes.h"
#include "link/frame_io.h"

namespace fvx::test {
namespace {

// Builds a zeroed frame of `size` bytes with the ethertype big-endian at offset 12, the version
// byte at 14, the message type little-endian at 15 and 16, and three fixed vendor bytes at 17 to
// 19.
std::vector<std::uint8_t> FrameOf(std::uint16_t ethertype, std::uint8_t mmv, std::uint16_t mmtype,
                                  std::size_t size = 60) {
    std::vector<std::uint8_t> f(size, 0);
    WriteBe16(f, 12, ethertype);
    f[14] = mmv;
    WriteLe16(f, 15, mmtype);
    f[17] = 0x00;
    f[18] = 0xB0;
    f[19] = 0x52;
    return f;
}

// A wire that answers every frame with the given frames, each after its delay.
Responder Answers(std::vector<plcsim::Emission> replies) {
    // The replies are copied into the lambda and returned whole for every frame sent, whatever
    // that frame holds.
    return [replies](std::span<const std::uint8_t>) { return replies; };
}

TEST(SendFrame, PadsShortFramesAndRefusesOversizedOnes) {
    Host host({Wire(0)});
    auto port = host.link.open("plc0");
    std::array<std::uint8_t, 1600> buffer{};
    struct Case {
        std::size_t length;
        bool sent;
        std::size_t onWire;
    };
    // A 20-byte frame goes out padded to 60, 1514 is the largest length accepted, and 1515 is
    // refused with nothing reaching the wire.
    for (const Case c : {Case{20, true, 60}, Case{60, true, 60}, Case{1514, true, 1514},
                         Case{1515, false, 0}}) {
        host.link.sent.clear();
        EXPECT_EQ(SendFrame(port.get(), buffer, c.length), c.sent) << c.length;
        ASSERT_EQ(host.link.sent.size(), c.sent ? 1u : 0u) << c.length;
        if (c.sent) {
            EXPECT_EQ(host.link.sent[0].size(), c.onWire);
        }
    }
    EXPECT_FALSE(SendFrame(nullptr, buffer, 60));
}

// The last argument counts steps of 100 ms: 3 gives up after 300 ms of virtual time, and 0 returns
// without the clock moving at all.
TEST(WaitReply, GivesUpAtTheDeadlineAndTriesOnceWithoutTimeOut) {
    Host host({Wire(0)});
    auto port = host.link.open("plc0");
    RxBuffer rx{};
    std::size_t length = 0;
    const auto start = host.clock.tickMs();
    EXPECT_FALSE(WaitReply(host.session, port.get(), rx, length, 0xA000, 3));
    EXPECT_EQ(host.elapsedSince(start), 300u);

    const auto again = host.clock.tickMs();
    EXPECT_FALSE(WaitReply(host.session, port.get(), rx, length, 0xA000, 0));
    EXPECT_EQ(host.elapsedSince(again), 0u);
}

// The reply taken is the asked type plus one: asking for 0xA000, the wait passes over the echoed
// 0xA000 at 5 ms and the 0xA039 at 10 ms and returns with the 0xA001 at 40 ms, even though its
// source address was changed.
TEST(WaitReply, SkipsOtherTypesAndTakesTheConfirmFromAnyAddress) {
    auto own = FrameOf(0x88E1, 0, 0xA000);
    auto other = FrameOf(0x88E1, 0, 0xA039);
    auto confirm = FrameOf(0x88E1, 0, 0xA001);
    confirm[6] = 0x42;  // from some device nobody asked
    Host host({Wire(0, Answers({{5, own}, {10, other}, {40, confirm}}))});
    auto port = host.link.open("plc0");
    TxBuffer tx{};
    // The simulated wire answers only frames the host sends, so a frame must go out before the
    // wait.
    SendFrame(port.get(), tx, 60);
    RxBuffer rx{};
    std::size_t length = 0;
    const auto start = host.clock.tickMs();
    ASSERT_TRUE(WaitReply(host.session, port.get(), rx, length, 0xA000, 3));
    EXPECT_EQ(host.elapsedSince(start), 40u);
    EXPECT_EQ(rx[6], 0x42);
    EXPECT_EQ(length, 60u);
}

// A 2000-byte reply is cut to kRxBufferSize, and byte 1517 still arrives, so the buffer holds at
// least 1518 bytes.
TEST(WaitReply, CutsFramesLongerThanTheReceiveBuffer) {
    auto big = FrameOf(0x8912, 2, 0xA001, 2000);
    big[1517] = 0x77;
    Host host({Wire(0, Answers({{1, big}}))});
    auto port = host.link.open("plc0");
    TxBuffer tx{};
    SendFrame(port.get(), tx, 60);
    RxBuffer rx{};
    std::size_t length = 0;
    ASSERT_TRUE(WaitReply(host.session, port.get(), rx, length, 0xA000, 1));
    EXPECT_EQ(length, kRxBufferSize);
    EXPECT_EQ(rx[1517], 0x77);
}

// The clock starts 256 ms before the 32-bit tick count wraps, so the 500 ms deadline lies past
// zero; elapsedSince subtracts unsigned values and still gives 500 across the wrap.
TEST(WaitReply, SurvivesTheTickCounterWrapping) {
    Host host({Wire(0)}, 0xFFFFFF00u);
    auto port = host.link.open("plc0");
    RxBuffer rx{};
    std::size_t length = 0;
    const auto start = host.clock.tickMs();
    EXPECT_FALSE(WaitReply(host.session, port.get(), rx, length, 0xA000, 5));
    EXPECT_EQ(host.elapsedSince(start), 500u);
}

// 0x88E1 frames pass only with byte 16 at 0xA0 and byte 17 at zero, 0x8912 and 0x887B frames pass
// whatever those bytes hold, and IPv4 and IPv6 frames fail even with 0xA0.
TEST(ManagementFilter, PassesOnlyPowerlineManagementFrames) {
    struct Case {
        std::uint16_t ethertype;
        std::uint8_t byte16, byte17;
        bool passes;
    };
    for (const Case c : {Case{0x88E1, 0xA0, 0x00, true}, Case{0x88E1, 0x60, 0x00, false},
                         Case{0x88E1, 0xA0, 0x01, false}, Case{0x8912, 0x12, 0x34, true},
                         Case{0x887B, 0x00, 0x00, true}, Case{0x0800, 0xA0, 0x00, false},
                         Case{0x86DD, 0xA0, 0x00, false}}) {
        std::vector<std::uint8_t> f(60, 0);
        WriteBe16(f, 12, c.ethertype);
        f[16] = c.byte16;
        f[17] = c.byte17;
        EXPECT_EQ(PassesFilter(f), c.passes) << std::hex << c.ethertype << " " << int(c.byte16);
    }
}

TEST(HandleLock, RefusesASecondBracketAndReleasesToZero) {
    Host host({Wire(0)});
    EXPECT_EQ(HandleLock(host.session), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(HandleLock(host.session), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "useHandle != 0, 1\n");
    EXPECT_EQ(host.session.useHandle, 1);
    EXPECT_EQ(HandleRelease(host.session), 1);
    EXPECT_EQ(host.session.useHandle, 0);
}

// Eight threads race for the lock and exactly one is granted with the counter ending at 1, so the
// test of the counter and its increment act as one step.
TEST(HandleLock, OnlyOneOfManyThreadsGetsTheBracket) {
    Host host({Wire(0)});
    std::atomic<int> granted{0};
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { granted += HandleLock(host.session); });
    for (auto& t : threads) t.join();
    // Seven refusals print in an order the race decides, so their output is only drained, not
    // compared.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(granted, 1);
    EXPECT_EQ(host.session.useHandle, 1);
}

// A release without a lock returns 0 but still lowers the counter to -1, and the next lock is then
// refused because the counter is not zero.
TEST(HandleRelease, WithoutALockLeavesTheCounterNegative) {
    Host host({Wire(0)});
    EXPECT_EQ(HandleRelease(host.session), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(HandleLock(host.session), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "useHandle != 0, -1\n");
}

}  // namespace
}  // namespace fvx::test
