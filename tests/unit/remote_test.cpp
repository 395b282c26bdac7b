// The remote Qualcomm-family devices of the local device's network.
#include <gtest/gtest.h>

#include <cstring>

#include "fixture.h"
#include "qca/remote.h"

namespace fvx::test {
namespace {

// Counts the sent frames of one message type. If length is given, it receives the size of the last
// matching frame. A null pointer skips that.
int SentOfType(const SimLink& link, std::uint16_t type, std::size_t* length = nullptr) {
    int n = 0;
    for (const auto& f : link.sent) {
        if (MmTypeOf(f) != type) continue;
        ++n;
        if (length != nullptr) *length = f.size();
    }
    return n;
}

TEST(GetRmtDevInfo, ListsStationsWithRatesAndVersionsAndKeepsSilentOnes) {
    // The three stations differ in device id, firmware string and rates, and the middle one never
    // answers.
    Host host({Wire(0, Devices({QcaLocalDevice(),
                                QcaStation("00:B0:52:00:00:11", 0x20, "MAC-QCA7450-2.8", 300, 280),
                                WithFault(QcaStation("00:B0:52:00:00:12", 2, "INT6300-fw", 60, 50),
                                          {{"silent", true}}),
                                QcaStation("00:B0:52:00:00:13", 0x30, "QCA7500-fw", 900, 800)}))});
    DeviceList list;
    // Filling with 0xEE shows which fields and entries the call clears.
    std::memset(&list, 0xEE, sizeof list);
    const auto start = host.clock.tickMs();
    ASSERT_EQ(qca::GetRmtDevInfo(host.session, &list), 1);
    // The elapsed virtual time is the 100 spent waiting on the silent station, since the stations
    // that answer add none.
    EXPECT_EQ(host.elapsedSince(start), 100u);  // only the silent station costs its window
    ASSERT_EQ(list.count, 3);
    struct Row {
        const char* mac;
        int answered;
        std::uint32_t deviceId;
        const char* chipClass;
        std::uint16_t tx, rx;
    };
    // The station built with id 0x20 is listed with id 6 and class "600A", and 0x30 stays 0x30
    // with "1000A". The silent station keeps its rates from the network information but gets id 0
    // and an empty class.
    const Row rows[] = {{"00:B0:52:00:00:11", 1, 6, "600A", 300, 280},
                        {"00:B0:52:00:00:12", 0, 0, "", 60, 50},
                        {"00:B0:52:00:00:13", 1, 0x30, "1000A", 900, 800}};
    for (int i = 0; i < 3; ++i) {
        const DeviceInfo& d = list.devices[i];
        EXPECT_EQ(MacKey(d.mac), rows[i].mac);
        EXPECT_EQ(d.answered, rows[i].answered) << rows[i].mac;
        EXPECT_EQ(+d.deviceId, rows[i].deviceId) << rows[i].mac;
        EXPECT_STREQ(d.chipClass, rows[i].chipClass) << rows[i].mac;
        EXPECT_EQ(+d.txRate, rows[i].tx);
        EXPECT_EQ(+d.rxRate, rows[i].rx);
        EXPECT_EQ(d.selected, 0);
        EXPECT_EQ(d.devPassword[0], 0);
    }
    // The list holds three entries, and the first one past them is zeroed.
    EXPECT_EQ(list.devices[3].mac[0], 0);  // cleared beyond the count
    EXPECT_EQ(host.link.openPorts, 0);
}

TEST(GetRmtDevInfo, RequestFormsFollowTheLocalDeviceId) {
    struct Case {
        int deviceId;
        std::size_t length;
        std::uint8_t nwInfoMmv;
    };
    // The local device's id decides the form of both requests: 0x30 gives 1448 bytes with MMV 1, 2
    // gives 64 with MMV 0, and 4 gives 64 with MMV 1.
    for (const Case c : {Case{0x30, 1448, 1}, Case{2, 64, 0}, Case{4, 64, 1}}) {
        Host host({Wire(0, Devices({QcaLocalDevice(c.deviceId, "fw"),
                                    QcaStation("00:B0:52:00:00:11", 2, "fw")}))});
        DeviceList list;
        ASSERT_EQ(qca::GetRmtDevInfo(host.session, &list), 1) << c.deviceId;
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(list.devices[0].answered, 1);
        std::size_t nwInfo = 0, version = 0;
        ASSERT_EQ(SentOfType(host.link, 0xA038, &nwInfo), 1);
        // The last version request went to the station, so its size shows that stations get the
        // local device's form too.
        SentOfType(host.link, 0xA000, &version);  // the last one went to the station
        EXPECT_EQ(nwInfo, c.length) << c.deviceId;
        EXPECT_EQ(version, c.length) << c.deviceId;
        for (const auto& f : host.link.sent) {
            if (MmTypeOf(f) == 0xA038) {
                EXPECT_EQ(f[14], c.nwInfoMmv) << c.deviceId;
            }
        }
    }
}

TEST(GetRmtDevInfo, OnlyTheLocalDeviceGivesAnEmptyList) {
    Host host({Wire(0, Devices({QcaLocalDevice()}))});
    DeviceList list;
    // A network holding only the local device is still a success, with zero entries.
    ASSERT_EQ(qca::GetRmtDevInfo(host.session, &list), 1);
    EXPECT_EQ(list.count, 0);
}

TEST(GetRmtDevInfo, NoLocalDeviceClearsTheListAndReturnsMinusOne) {
    Host host({Wire(0)});
    DeviceList list;
    std::memset(&list, 0xEE, sizeof list);
    EXPECT_EQ(qca::GetRmtDevInfo(host.session, &list), -1);
    EXPECT_EQ(list.count, 0);
    // The last of the 32 entries is checked too, so the whole list was cleared on failure.
    EXPECT_EQ(+list.devices[31].rxRate, 0);
}

TEST(GetRmtDevInfo, AnEntryWithTheLocalAddressIsNotCountedAsAnswered) {
    // The network information names the local device itself as its first station.
    auto responder = Edited(Devices({QcaLocalDevice(), QcaStation("00:B0:52:00:00:11", 2, "fw")}),
                            [](std::vector<plcsim::Emission>& out) {
                                for (auto& e : out) {
                                    if (MmTypeOf(e.frame) != 0xA039) continue;
                                    // Station 0's address sits at 60 in an MMV 1 confirm and at 39
                                    // in an MMV 0 confirm, and is overwritten with the local
                                    // address.
                                    const std::size_t station0 = e.frame[14] == 1 ? 60 : 39;
                                    std::copy(kLocalMac.begin(), kLocalMac.end(),
                                              e.frame.begin() + station0);
                                }
                            });
    Host host({Wire(0, responder)});
    DeviceList list;
    ASSERT_EQ(qca::GetRmtDevInfo(host.session, &list), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(Mac(std::to_array(list.devices[0].mac)), kLocalMac);
    // The version reply still fills in the class, but because the entry's address is the local
    // one, it is not counted as answered.
    EXPECT_STREQ(list.devices[0].chipClass, "500A");  // it did answer its version request
    EXPECT_EQ(list.devices[0].answered, 0);
}

TEST(GetRmtDevInfo, KeepsTheFirst32OfALongerStationTable) {
    std::vector<nlohmann::json> devices{QcaLocalDevice()};
    // Forty stations are offered. Entry 31 has transmit rate 100 + 31 = 131 and must still have
    // answered, so the cap trims entries, not replies.
    for (int i = 0; i < 40; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:B0:52:00:01:%02X", i);
        devices.push_back(QcaStation(mac, 2, "fw", 100 + i, 50));
    }
    Host host({Wire(0, Devices(devices))});
    DeviceList list;
    ASSERT_EQ(qca::GetRmtDevInfo(host.session, &list), 1);
    EXPECT_EQ(list.count, 32);
    EXPECT_EQ(+list.devices[31].txRate, 131);
    EXPECT_EQ(list.devices[31].answered, 1);
}

TEST(GetRmtDevInfo, ALateVersionConfirmIsNotTakenAsTheNextStations) {
    // The first station's reply is held back 150 and the second never replies, so the late reply
    // arrives while the second is being asked.
    Host host({Wire(0, Devices({QcaLocalDevice(2, "local"),
                                WithFault(QcaStation("00:B0:52:00:00:11", 2, "late-one"),
                                          {{"delayMs", 150}}),
                                WithFault(QcaStation("00:B0:52:00:00:12", 1, "silent-one"),
                                          {{"silent", true}})}))});
    DeviceList list;
    ASSERT_EQ(qca::GetRmtDevInfo(host.session, &list), 1);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.devices[0].answered, 0);
    // The late confirm comes from the first station, not from the one asked.
    EXPECT_EQ(list.devices[1].answered, 0);
    EXPECT_STREQ(list.devices[1].fwVersion, "");
}

TEST(ParseNetworkInfo, RefusesAConfirmTooShortForItsStations) {
    std::vector<std::uint8_t> f(60, 0);
    const std::uint8_t header[20] = {0, 0, 0, 0, 0, 0, 0x00, 0xB0, 0x52, 0, 0, 0x10,
                                     0x88, 0xE1, 0x00, 0x39, 0xA0, 0x00, 0xB0, 0x52};
    std::copy(header, header + 20, f.begin());
    // Byte 38 holds the station count and stations begin at 39, 15 bytes each. Two stations need
    // 69 bytes, so a 60-byte frame is refused.
    f[38] = 2;  // two stations need 39 + 30 bytes
    DeviceList list{};
    EXPECT_FALSE(qca::ParseNetworkInfo(f, list));
    f.resize(69);
    EXPECT_TRUE(qca::ParseNetworkInfo(f, list));
    EXPECT_EQ(list.count, 2);
    // Thirty bytes cannot even hold the count byte, so this frame is refused as well.
    f.resize(30);
    EXPECT_FALSE(qca::ParseNetworkInfo(f, list));
}

TEST(GetRmtDevDescription, WithoutAHeldAdapterLeavesTheEntriesUnanswered) {
    Host host({Wire(0, Devices({QcaLocalDevice(), QcaStation("00:B0:52:00:00:11", 2, "fw")}))});
    DeviceList list{};
    // One entry is filled in by hand, with only the last address byte set.
    list.count = 1;
    list.devices[0].mac[5] = 0x11;
    // Unbracketed, its own local query releases the adapter before the stations are asked.
    EXPECT_EQ(qca::GetRmtDevDescription(host.session, &list), 1);
    EXPECT_EQ(list.devices[0].answered, 0);

    // Once the adapter is held, the entry's address is rebuilt from kLocalMac with last byte 0x11,
    // and the station is asked and answers.
    HandleLock(host.session);
    std::copy(kLocalMac.begin(), kLocalMac.end(), list.devices[0].mac);
    list.devices[0].mac[5] = 0x11;
    EXPECT_EQ(qca::GetRmtDevDescription(host.session, &list), 1);
    EXPECT_EQ(list.devices[0].answered, 1);
    HandleRelease(host.session);
}

}  // namespace
}  // namespace fvx::test
