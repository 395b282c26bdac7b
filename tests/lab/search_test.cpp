// The local-device search over real adapters: lab `- - default.json`, three host adapters of
// which only plc2 reaches the simulated Qualcomm-family local device.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "lab_host.h"
#include "keys/keys.h"
#include "qca/local_device.h"

namespace fvx::lab {
namespace {

// Address the simulated local device reports; the tests compare info.mac with it and derive the
// expected password from it.
const Mac kLocalDevice{0x00, 0xB0, 0x52, 0x00, 0x00, 0x10};

// Takes all 19 bytes, terminator slot included. Four groups of four letters plus three dashes make
// exactly 19 characters, so a NUL anywhere in the field fails the match.
bool IsDevicePassword(const char (&field)[19]) {
    static const std::regex form("[A-Z]{4}-[A-Z]{4}-[A-Z]{4}-[A-Z]{4}");
    return std::regex_match(std::string(field, sizeof field), form);
}

// Fixture over a host with three adapters; query runs one GetLocalDevInfo on the shared session
// and returns how long it took.
class ThreeWireSearch : public LabHost<3> {
protected:
    // One GetLocalDevInfo; returns its wall time.
    double query(DeviceInfo& info, int expectedResult = 1) {
        // Starting at -1 makes a call that never stored its result fail the check, unless -1 was
        // the expected result.
        int result = -1;
        const double ms = TimeMs([&] { result = qca::GetLocalDevInfo(session, &info); });
        EXPECT_EQ(result, expectedResult);
        return ms;
    }
};

TEST_F(ThreeWireSearch, SpendsOneWindowOnEachSilentAdapterAndHoldsTheThird) {
    ASSERT_EQ(HandleLock(session), 1);
    DeviceInfo info;
    // The two silent adapters each cost a full answer window before plc2 replies.
    ExpectWindows(query(info), 2);

    // plc0 and plc1 each got their whole window before the next adapter was opened.
    ASSERT_EQ(link.openedAdapters(), WireNames(3));
    for (int wire : {1, 2}) {
        // The gap between two successive opens is the window of the earlier adapter: for wire 1 it
        // is opens[1] minus opens[0], the window of plc0.
        const double window = link.opens[wire].atMs - link.opens[wire - 1].atMs;
        EXPECT_GE(window, kWindowMs - kEarlyMs) << "window of plc" << wire - 1;
        EXPECT_LE(window, kWindowMs + kLateMs) << "window of plc" << wire - 1;
    }
    ASSERT_NE(session.held, nullptr);
    EXPECT_EQ(session.host, HostMac(2));
    EXPECT_EQ(link.openPorts, 1) << "the silent adapters are closed again";

    EXPECT_EQ(ToMac(info.mac), kLocalDevice);
    // Unary plus promotes the field to an integer, so a failure prints a number rather than a
    // character.
    EXPECT_EQ(+info.deviceId, 0x20u);
    EXPECT_STREQ(info.chipClass, "600B");  // 0x20 with a 7420-1.5 firmware
    EXPECT_STREQ(info.fwVersion, "MAC-QCA7420-1.5.0.0026-01-20200512-CS");
    EXPECT_TRUE(IsDevicePassword(info.devPassword));
    char expectedPassword[19];
    // The expected password is derived from the device address and compared byte for byte, all 19
    // bytes.
    ASSERT_EQ(MakeDevPassword(kLocalDevice.data(), expectedPassword), 1);
    EXPECT_EQ(std::memcmp(info.devPassword, expectedPassword, sizeof expectedPassword), 0);

    EXPECT_EQ(HandleRelease(session), 1);
    EXPECT_EQ(session.held, nullptr);
    EXPECT_EQ(link.openPorts, 0);
}

TEST_F(ThreeWireSearch, EveryCallOutsideABracketSearchesAgainAndLeavesNothingOpen) {
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        link.restart();
        DeviceInfo info;
        ExpectWindows(query(info), 2);
        EXPECT_EQ(link.openedAdapters(), WireNames(3)) << "a full search";
        EXPECT_EQ(ToMac(info.mac), kLocalDevice);
        // Without HandleLock nothing stays held, so each call repeats the whole search.
        EXPECT_EQ(session.held, nullptr);
        EXPECT_EQ(session.useHandle, 0);
        EXPECT_EQ(link.openPorts, 0);
    }
}

TEST_F(ThreeWireSearch, InsideABracketTheSecondQueryCostsOneExchange) {
    ASSERT_EQ(HandleLock(session), 1);
    DeviceInfo first;
    ExpectWindows(query(first), 2);

    link.restart();
    DeviceInfo second;
    const double ms = query(second);
    EXPECT_LT(ms, 100) << "the held adapter answers in one exchange";
    // restart cleared the list of opens, so an empty list means the second query reopened no
    // adapter.
    EXPECT_TRUE(link.opens.empty()) << "no adapter is searched again";
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    EXPECT_EQ(session.host, HostMac(2));

    EXPECT_EQ(HandleRelease(session), 1);
    EXPECT_EQ(session.held, nullptr);
    EXPECT_EQ(link.openPorts, 0);
}

}  // namespace
}  // namespace fvx::lab
