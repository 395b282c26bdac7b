// The local device: version confirms, class rules, the adapter search and the held adapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "fixture.h"
#include "link/bytes.h"
#include "keys/keys.h"
#include "qca/local_device.h"

namespace fvx::test {
namespace {

using qca::ClassVariant;

// Builds a version confirm: a 20-byte header whose source address ends in 0x77 and whose type is
// 0xA001 at offsets 15 and 16, then the device id at 21 and the version text from 23; the final
// resize lets a small size cut off the id or part of the text.
std::vector<std::uint8_t> VersionConfirm(std::uint8_t deviceId, const std::string& version,
                                         std::size_t size = 151) {
    std::vector<std::uint8_t> f(std::max<std::size_t>(size, 20), 0);
    const std::uint8_t header[20] = {0x02, 0, 0, 0, 0, 1, 0x00, 0xB0, 0x52, 0x00, 0x00, 0x77,
                                     0x88, 0xE1, 0x00, 0x01, 0xA0, 0x00, 0xB0, 0x52};
    std::copy(header, header + 20, f.begin());
    if (size > 21) f[21] = deviceId;
    for (std::size_t i = 0; i < version.size() && 23 + i < f.size(); ++i) f[23 + i] = version[i];
    f.resize(size);
    return f;
}

// The class depends on the id, the variant and, for id 0x20, the version text: MAC-QCA7450 gives
// 600A with the id rewritten to 0x22 locally and 6 remotely, MAC-QCA7420-1.5.0 gives 600B only
// locally, older 7420 versions give 500A, and a text with 7450 but not QCA7450 keeps id 0x20.
TEST(ParseVersionReply, AppliesTheClassRulesOfEachVariant) {
    struct Case {
        std::uint8_t id;
        const char* version;
        ClassVariant variant;
        const char* chipClass;
        std::uint32_t deviceId;
    };
    const Case cases[] = {
        {1, "", ClassVariant::Local, "INT6000", 1},
        {2, "", ClassVariant::Remote, "INT6300", 2},
        {3, "", ClassVariant::Local, "200A", 3},
        {4, "", ClassVariant::Local, "500A", 4},
        {5, "", ClassVariant::Remote, "200B", 5},
        {0x21, "", ClassVariant::Local, "200B", 0x21},
        {0x20, "MAC-QCA7450-2.8", ClassVariant::Local, "600A", 0x22},
        {0x20, "MAC-QCA7450-2.8", ClassVariant::Remote, "600A", 6},
        {0x20, "AR-7450-x", ClassVariant::Remote, "500A", 0x20},  // "7450" without "QCA7450"
        {0x20, "MAC-QCA7420-1.1.0", ClassVariant::Local, "500A", 0x20},
        {0x20, "MAC-QCA7420-1.0.3", ClassVariant::Local, "500A", 0x20},
        {0x20, "MAC-QCA7420-1.5.0", ClassVariant::Local, "600B", 0x20},
        {0x20, "MAC-QCA7420-1.5.0", ClassVariant::Remote, "500A", 0x20},
        {0x30, "", ClassVariant::Local, "1200A", 0x30},
        {0x30, "", ClassVariant::Remote, "1000A", 0x30},
    };
    for (const Case& c : cases) {
        DeviceInfo d{};
        d.mac[0] = 0x11;
        ASSERT_TRUE(qca::ParseVersionReply(VersionConfirm(c.id, c.version), d, c.variant))
            << int(c.id) << " " << c.version;
        EXPECT_STREQ(d.chipClass, c.chipClass) << int(c.id) << " " << c.version;
        EXPECT_EQ(+d.deviceId, c.deviceId) << int(c.id) << " " << c.version;
        // The version text is copied as received, the empty text included.
        EXPECT_STREQ(d.fwVersion, c.version);
    }
}

// A local parse takes the source address from the frame, ending in 0x77, and leaves answered at 0;
// a remote parse keeps the entry's own address and sets answered, except for an all-0xFF entry.
TEST(ParseVersionReply, LocalTakesTheSourceAddressRemoteMarksTheEntryAnswered) {
    DeviceInfo local{};
    ASSERT_TRUE(qca::ParseVersionReply(VersionConfirm(2, "v"), local, ClassVariant::Local));
    EXPECT_EQ(local.mac[5], 0x77);
    EXPECT_EQ(local.answered, 0);

    DeviceInfo entry{};
    entry.mac[5] = 0x99;
    ASSERT_TRUE(qca::ParseVersionReply(VersionConfirm(2, "v"), entry, ClassVariant::Remote));
    EXPECT_EQ(entry.mac[5], 0x99);
    EXPECT_EQ(entry.answered, 1);

    DeviceInfo broadcast{};
    std::fill(broadcast.mac, broadcast.mac + 6, 0xFF);
    ASSERT_TRUE(qca::ParseVersionReply(VersionConfirm(2, "v"), broadcast, ClassVariant::Remote));
    EXPECT_EQ(broadcast.answered, 0);
}

// Id 7 has no class rule, so the parse fails after answered and the id have already been written,
// leaving chipClass empty.
TEST(ParseVersionReply, RefusesUnknownIdsForeignFramesAndTruncatedConfirms) {
    DeviceInfo d{};
    d.mac[0] = 1;
    EXPECT_FALSE(qca::ParseVersionReply(VersionConfirm(7, "fw"), d, ClassVariant::Remote));
    EXPECT_EQ(d.answered, 1);  // written before the class rules failed
    EXPECT_EQ(+d.deviceId, 7u);
    EXPECT_STREQ(d.chipClass, "");

    DeviceInfo t{};
    // A 20-byte frame ends before the id at byte 21, so the parse fails and deviceId stays 0.
    EXPECT_FALSE(qca::ParseVersionReply(VersionConfirm(2, "", 20), t, ClassVariant::Local));
    EXPECT_EQ(+t.deviceId, 0u);

    auto wrongType = VersionConfirm(2, "");
    // Byte 15 set to 0x39 makes the type 0xA039, and changing byte 19 alters the vendor bytes;
    // each frame is refused.
    wrongType[15] = 0x39;
    EXPECT_FALSE(qca::ParseVersionReply(wrongType, t, ClassVariant::Local));
    auto foreignOui = VersionConfirm(2, "");
    foreignOui[19] = 0x53;
    EXPECT_FALSE(qca::ParseVersionReply(foreignOui, t, ClassVariant::Local));

    // A confirm cut inside its version text keeps what arrived and nothing more.
    DeviceInfo cut{};
    // With 27 bytes only offsets 23 to 26 of the text arrive, so four characters are kept.
    ASSERT_TRUE(qca::ParseVersionReply(VersionConfirm(2, "ABCDEFGH", 27), cut, ClassVariant::Local));
    EXPECT_STREQ(cut.fwVersion, "ABCD");
}

// Two silent adapters cost 300 ms each before the third answers, so the search takes 600 ms and
// the session holds the third adapter's host address.
TEST(GetLocalDevInfo, SearchesEachSilentAdapterFor300msAndHoldsTheOneThatAnswers) {
    Host host({Wire(0), Wire(1), Wire(2, Devices({QcaLocalDevice(0x20, "MAC-QCA7450-2.8")}))});
    DeviceInfo d;
    // Filling the record with 0xEE shows which fields the call writes: the rate, the DAK and the
    // answered flag come back zero.
    std::memset(&d, 0xEE, sizeof d);
    ASSERT_EQ(HandleLock(host.session), 1);
    const auto start = host.clock.tickMs();
    ASSERT_EQ(qca::GetLocalDevInfo(host.session, &d), 1);
    EXPECT_EQ(host.elapsedSince(start), 600u);  // the simulator answers at once
    EXPECT_EQ(host.session.host, HostMac(2));
    EXPECT_TRUE(host.session.held);
    EXPECT_EQ(Mac(std::to_array(d.mac)), kLocalMac);
    EXPECT_STREQ(d.chipClass, "600A");
    EXPECT_EQ(+d.deviceId, 0x22u);
    EXPECT_EQ(d.answered, 0);
    EXPECT_EQ(+d.txRate, 0);
    EXPECT_TRUE(std::all_of(d.dak, d.dak + sizeof d.dak, [](auto b) { return b == 0; }));
    char expected[19];
    MakeDevPassword(d.mac, expected);
    // The stored password is the one MakeDevPassword derives from the reported address, compared
    // over its 19 characters.
    EXPECT_EQ(std::string(d.devPassword, 19), std::string(expected, 19));

    // Inside the bracket the second query costs one exchange on the held adapter.
    const int opens = host.link.opens;
    const auto second = host.clock.tickMs();
    ASSERT_EQ(qca::GetLocalDevInfo(host.session, &d), 1);
    EXPECT_EQ(host.elapsedSince(second), 0u);
    // No new port is opened for the second query, and after HandleRelease none stays open.
    EXPECT_EQ(host.link.opens, opens);
    EXPECT_EQ(HandleRelease(host.session), 1);
    EXPECT_EQ(host.link.openPorts, 0);
}

// Without HandleLock nothing is held, so each call repeats the 600 ms search over three adapters
// and closes every port, adding up to six opens.
TEST(GetLocalDevInfo, WithoutABracketEveryCallSearchesAndLeavesNothingOpen) {
    Host host({Wire(0), Wire(1), Wire(2, Devices({QcaLocalDevice()}))});
    DeviceInfo d;
    for (int call = 0; call < 2; ++call) {
        const auto start = host.clock.tickMs();
        ASSERT_EQ(qca::GetLocalDevInfo(host.session, &d), 1);
        EXPECT_EQ(host.elapsedSince(start), 600u);
        EXPECT_FALSE(host.session.held);
        EXPECT_EQ(host.link.openPorts, 0);
    }
    EXPECT_EQ(host.link.opens, 6);
    EXPECT_EQ(host.session.useHandle, 0);
}

TEST(GetLocalDevInfo, ASilentHeldAdapterIsDroppedForAFullSearch) {
    bool firstAnswers = true;
    auto local = Devices({QcaLocalDevice()});
    // The responder captures firstAnswers by reference, so clearing it silences adapter 0 after it
    // has been held.
    Responder flaky = [&](std::span<const std::uint8_t> f) {
        return firstAnswers ? local(f) : std::vector<plcsim::Emission>{};
    };
    Host host({Wire(0, flaky), Wire(1, Devices({QcaLocalDevice()}))});
    DeviceInfo d;
    HandleLock(host.session);
    ASSERT_EQ(qca::GetLocalDevInfo(host.session, &d), 1);
    EXPECT_EQ(host.session.host, HostMac(0));
    firstAnswers = false;
    const auto start = host.clock.tickMs();
    ASSERT_EQ(qca::GetLocalDevInfo(host.session, &d), 1);
    EXPECT_EQ(host.elapsedSince(start), 600u);  // the held one, then the first adapter again
    EXPECT_EQ(host.session.host, HostMac(1));
    HandleRelease(host.session);
}

// Each block is a separate failure: the adapter list cannot be read, there are no adapters, the
// one answering adapter cannot open, or the device reports the unknown id 7.
TEST(GetLocalDevInfo, FailsWithoutAdaptersAnswerOrKnownDeviceId) {
    DeviceInfo d;
    {
        Host host({Wire(0)});
        host.link.failListing = true;
        EXPECT_EQ(qca::GetLocalDevInfo(host.session, &d), 0);
    }
    {
        Host host({});
        EXPECT_EQ(qca::GetLocalDevInfo(host.session, &d), 0);
        EXPECT_EQ(host.session.useHandle, 0);
    }
    {
        Host host({SimAdapter{"plc0", HostMac(0), Devices({QcaLocalDevice()}), false},
                   Wire(1)});
        EXPECT_EQ(qca::GetLocalDevInfo(host.session, &d), 0);  // the only answer cannot open
    }
    {
        // The unknown id still leaves the address, id and firmware in the record, and the port is
        // closed afterwards.
        Host host({Wire(0, Devices({QcaLocalDevice(7, "fw-7")}))});
        EXPECT_EQ(qca::GetLocalDevInfo(host.session, &d), 0);
        EXPECT_EQ(Mac(std::to_array(d.mac)), kLocalMac);
        EXPECT_EQ(+d.deviceId, 7u);
        EXPECT_STREQ(d.fwVersion, "fw-7");
        EXPECT_EQ(host.link.openPorts, 0);
    }
    Host none({});
    EXPECT_EQ(qca::GetLocalDevInfo(none.session, nullptr), 0);
}

// Sixty-four addresses differing in bytes 3 and 5 each give 19 characters, capital letters in
// groups of four with hyphens at 4, 9 and 14, the same on a repeat call and all distinct; a null
// address returns 0.
TEST(MakeDevPassword, GivesFourGroupsOfCapitalsThatDependOnlyOnTheAddress) {
    Host host({});
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::uint8_t mac[6] = {0x00, 0xB0, 0x52, static_cast<std::uint8_t>(i * 7), 0x10,
                                     static_cast<std::uint8_t>(i)};
        char a[20] = {}, b[20] = {};
        ASSERT_EQ(MakeDevPassword(mac, a), 1);
        MakeDevPassword(mac, b);
        EXPECT_STREQ(a, b);
        ASSERT_EQ(std::strlen(a), 19u);
        for (int k = 0; k < 19; ++k) {
            const bool ok = k % 5 == 4 ? a[k] == '-' : (a[k] >= 'A' && a[k] <= 'Z');
            EXPECT_TRUE(ok) << a;
        }
        seen.insert(a);
    }
    EXPECT_EQ(seen.size(), 64u);
    char out[19];
    EXPECT_EQ(MakeDevPassword(nullptr, out), 0);
}

// Both flags are set to 1 and the call returns 1.
TEST(CheckTestS, MarksTheRecordWithoutTouchingTheSession) {
    DeviceInfo d{};
    EXPECT_EQ(qca::CheckTestS(&d), 1);
    EXPECT_EQ(d.answered, 1);
    EXPECT_EQ(d.selected, 1);
}

}  // namespace
}  // namespace fvx::test
