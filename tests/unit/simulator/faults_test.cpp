// Injected device faults, and the network's behaviour on frames it must not answer.
#include <gtest/gtest.h>

#include <random>

#include "sim_frames.h"

namespace plcsim::test {
namespace {

// These match the MAC strings in the scenario below, so answers can be matched by source address.
const Mac kQcaLocal = mac("00:B0:52:00:00:10");
const Mac kQcaStation = mac("00:B0:52:00:00:11");
const Mac kBrcmStation = mac("00:1F:84:00:00:20");

// The mixed network with one fault object on the local device and on the Broadcom station.
Network networkWithFault(const nlohmann::json& fault) {
    // The fault goes on device 0 (the local QCA) and device 2 (the Broadcom station). The QCA
    // station at index 1 stays clean, so each test can check that the fault does not spread.
    auto doc = nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true},
        {"family": "qca", "mac": "00:B0:52:00:00:11"},
        {"family": "brcm", "mac": "00:1F:84:00:00:20"}]})");
    doc["devices"][0]["fault"] = fault;
    doc["devices"][2]["fault"] = fault;
    return networkOf(doc);
}

TEST(SimFaults, SilentDeviceAnswersNothingWhileOthersStillDo) {
    auto network = networkWithFault({{"silent", true}});
    // Both ways of reaching the local device, the local-management address and its own MAC, must
    // stay silent.
    EXPECT_TRUE(network.handle(qcaRequest(kLocalManagement, 0xA000)).empty());
    EXPECT_TRUE(network.handle(qcaRequest(kQcaLocal, 0xA038, 1)).empty());
    EXPECT_TRUE(network.handle(discoveryRequest(kBrcmStation)).empty());
    EXPECT_EQ(network.handle(qcaRequest(kQcaStation, 0xA000)).size(), 1u);
}

TEST(SimFaults, DelayAppliesToEveryAnswerOfTheFaultyDeviceOnly) {
    auto network = networkWithFault({{"delayMs", 250}});
    const Frame requests[] = {qcaRequest(kLocalManagement, 0xA000),
                              qcaRequest(kQcaLocal, 0xA038, 0), discoveryRequest(kBrcmStation),
                              getParamRequest(kBrcmStation, 36)};
    for (const auto& request : requests) {
        const auto emissions = network.handle(request);
        ASSERT_EQ(emissions.size(), 1u);
        EXPECT_EQ(emissions[0].delayMs, 250u);
    }
    // The clean station still answers with no delay.
    EXPECT_EQ(network.handle(qcaRequest(kQcaStation, 0xA000)).at(0).delayMs, 0u);
}

// Only the transfer's confirms come late; the device answers everything else at once.
TEST(SimFaults, TransferDelayHoldsBackOnlyTheBlockAndFirmwareConfirms) {
    auto doc = nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true, "deviceId": 2,
         "firmware": "MAC-INT6300-3.3.0.0001-CS", "fault": {"transferDelayMs": 250}}]})");
    auto network = networkOf(doc);
    // The third argument is left at its default, so the block read's fields are filled in by hand
    // below.
    Frame read = qcaRequest(kQcaLocal, 0xA024);
    read[20] = 2;    // the block
    read[22] = 128;  // 128 bytes at offset 0
    const struct {
        Frame request;
        std::uint32_t delayMs;
    } cases[] = {{qcaRequest(kLocalManagement, 0xA000), 0},
                 {qcaRequest(kQcaLocal, 0xA038), 0},
                 {read, 250},
                 {qcaRequest(kQcaLocal, 0xA028), 250}};
    // The version and 0xA038 confirms arrive at once, while the block read and 0xA028 are held
    // back by 250 ms.
    for (const auto& c : cases) {
        const auto emissions = network.handle(c.request);
        ASSERT_EQ(emissions.size(), 1u);
        // A failing case is labelled with the 16-bit value at byte 15 of its request.
        EXPECT_EQ(emissions[0].delayMs, c.delayMs) << le16(c.request, 15);
    }
}

// A station with answersAsLocal answers the local-management address (and the Broadcom
// discovery broadcast with the local role) beside the real local device.
TEST(SimFaults, AStationAnsweringAsTheLocalDeviceMakesTwoLocalAnswers) {
    auto qca = nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:10", "local": true},
        {"family": "qca", "mac": "00:B0:52:00:00:11", "fault": {"answersAsLocal": true}}]})");
    auto network = networkOf(qca);
    for (const std::uint16_t mmtype : {std::uint16_t{0xA000}, std::uint16_t{0xA038}}) {
        const auto emissions = network.handle(qcaRequest(kLocalManagement, mmtype));
        // The real local device answers first and the impostor second.
        ASSERT_EQ(emissions.size(), 2u);
        EXPECT_EQ(sourceOf(emissions[0].frame), kQcaLocal);
        EXPECT_EQ(sourceOf(emissions[1].frame), kQcaStation);
    }
    // Its own address still gets a single answer.
    EXPECT_EQ(network.handle(qcaRequest(kQcaStation, 0xA000)).size(), 1u);

    auto brcm = nlohmann::json::parse(R"({"devices": [
        {"family": "brcm", "mac": "00:1F:84:00:00:10", "local": true, "role": 1},
        {"family": "brcm", "mac": "00:1F:84:00:00:20", "fault": {"answersAsLocal": true}}]})");
    auto brcmNetwork = networkOf(brcm);
    const auto found = brcmNetwork.handle(discoveryRequest(kBroadcastMac));
    ASSERT_EQ(found.size(), 2u);
    for (const auto& emission : found)
        EXPECT_EQ(emission.frame[23], 1) << "the local role";

    qca["devices"][0]["fault"] = {{"answersAsLocal", true}};
    // The flag is rejected on a device that is already local.
    EXPECT_THROW(parseScenario(qca), std::runtime_error);
}

TEST(SimFaults, DuplicateEmitsEveryAnswerTwice) {
    auto network = networkWithFault({{"duplicate", true}, {"delayMs", 5}});
    for (const auto& request :
         {qcaRequest(kLocalManagement, 0xA000), discoveryRequest(kBrcmStation)}) {
        const auto emissions = network.handle(request);
        // Both copies must be equal, and the copy keeps the configured delay.
        ASSERT_EQ(emissions.size(), 2u);
        EXPECT_EQ(emissions[0].frame, emissions[1].frame);
        EXPECT_EQ(emissions[1].delayMs, 5u);
    }
}

TEST(SimFaults, BadOuiIsCarriedByEveryConfirmLayout) {
    auto network = networkWithFault({{"badOui", true}});
    // The version confirm carries the OUI at 17, while the 0xA038 and Broadcom confirms carry it
    // at 19; the clean station's OUI stays intact.
    EXPECT_EQ(bytes(network.handle(qcaRequest(kLocalManagement, 0xA000)).at(0).frame, 17, 3),
              (Frame{0x00, 0xB0, 0x53}));
    EXPECT_EQ(bytes(network.handle(qcaRequest(kQcaLocal, 0xA038, 1)).at(0).frame, 19, 3),
              (Frame{0x00, 0xB0, 0x53}));
    EXPECT_EQ(bytes(network.handle(getParamRequest(kBrcmStation, 36)).at(0).frame, 19, 3),
              (Frame{0x00, 0x1F, 0x85}));
    EXPECT_EQ(bytes(network.handle(qcaRequest(kQcaStation, 0xA000)).at(0).frame, 17, 3),
              (Frame{0x00, 0xB0, 0x52}));
}

TEST(SimFaults, StatusFailsVersionConfirmsAndRefusesParameterReads) {
    auto network = networkWithFault({{"status", 7}});
    EXPECT_EQ(network.handle(qcaRequest(kLocalManagement, 0xA000)).at(0).frame[20], 7);
    const auto param = network.handle(getParamRequest(kBrcmStation, 36)).at(0).frame;
    // Byte 23 and the 16-bit word at 24 of the parameter confirm must both be zero.
    EXPECT_EQ(param[23], 0);
    EXPECT_EQ(le16(param, 24), 0);
}

std::vector<Frame> validRequests() {
    // Six requests covering both families, the local address, a unicast MAC and the broadcast
    // address; each is answered by a network without faults.
    return {qcaRequest(kLocalManagement, 0xA000),   qcaRequest(kQcaLocal, 0xA038, 0),
            qcaRequest(kQcaLocal, 0xA038, 1, 1448), discoveryRequest(kBroadcastMac),
            getParamRequest(kBrcmStation, 105),     brcmRequest(kBrcmStation, 0xA04C, {1})};
}

TEST(SimRobustness, RuntsAreDroppedAndNoPrefixOfARequestIsReadPastItsEnd) {
    auto network = networkWithFault(nlohmann::json::object());
    for (const auto& request : validRequests()) {
        ASSERT_FALSE(network.handle(request).empty());
        // Every shorter prefix is handled. Only prefixes under 60 bytes must go unanswered, and
        // longer ones are passed through without checking for an answer.
        for (std::size_t length = 0; length < request.size(); ++length) {
            const auto answered = !network.handle({request.data(), length}).empty();
            if (length < 60) {
                EXPECT_FALSE(answered) << "runt of " << length << " bytes";
            }
        }
    }
}

TEST(SimRobustness, GarbageGetsOnlyWellFormedAnswers) {
    auto network = networkWithFault(nlohmann::json::object());
    // A fixed seed makes every run see the same frames.
    std::mt19937 random(20240611);
    const auto templates = validRequests();
    for (int round = 0; round < 3000; ++round) {
        // Start from a real request and scramble some bytes, so that many frames get past
        // the header checks and reach the message parsers.
        Frame frame = templates[round % templates.size()];
        // Sizes from 0 to 1599 bytes, so requests get truncated or extended.
        frame.resize(random() % 1600);
        // Up to 7 random bytes are overwritten. An empty frame is skipped, which also avoids
        // taking random() % 0.
        for (int flips = random() % 8; flips > 0 && !frame.empty(); --flips) {
            frame[random() % frame.size()] = static_cast<std::uint8_t>(random());
        }
        for (const auto& emission : network.handle(frame)) {
            // Any answer must go back to the sender, come from a simulated device and be between
            // 60 and 1514 bytes long.
            EXPECT_EQ(destinationOf(emission.frame), sourceOf(frame));
            EXPECT_NE(network.scenario().find(sourceOf(emission.frame)), nullptr);
            EXPECT_GE(emission.frame.size(), 60u);
            EXPECT_LE(emission.frame.size(), 1514u);
        }
    }
}

TEST(SimRobustness, FramesFromSimulatedAddressesAreNeverAnswered) {
    auto network = networkWithFault(nlohmann::json::object());
    for (auto frame : validRequests()) {
        // Overwrites the source address at byte 6 with a simulated station's MAC.
        std::copy(kQcaStation.begin(), kQcaStation.end(), frame.begin() + 6);
        EXPECT_TRUE(network.handle(frame).empty());
    }
    for (const auto& request : validRequests()) {
        for (const auto& emission : network.handle(request)) {
            // Feeding an answer back in produces nothing, so two simulated devices can never
            // answer each other in a loop.
            EXPECT_TRUE(network.handle(emission.frame).empty());
        }
    }
}

TEST(SimRobustness, AWireWithoutALocalDeviceAnswersNothing) {
    auto network = networkOf(nlohmann::json::parse(R"({"devices": [
        {"family": "qca", "mac": "00:B0:52:00:00:11"}, {"family": "brcm", "mac": "00:1F:84:00:00:20"}]})"));
    for (const auto& request : validRequests()) {
        EXPECT_TRUE(network.handle(request).empty());
    }
}

TEST(SimRobustness, LargestNetworkFitsOneFrame) {
    nlohmann::json doc = {{"devices", nlohmann::json::array()}};
    // 61 devices alternating between QCA (even i) and Broadcom (odd i), with i = 0 as the local
    // QCA device and every device at txRate 2000.
    for (int i = 0; i < 61; ++i) {
        char address[18];
        std::snprintf(address, sizeof address, "00:B0:52:00:01:%02X", i);
        doc["devices"].push_back({{"family", i % 2 ? "brcm" : "qca"},
                                  {"mac", address},
                                  {"local", i == 0},
                                  {"txRate", 2000}});
    }
    auto network = networkOf(doc);
    const auto local = mac("00:B0:52:00:01:00");
    const auto emissions = network.handle(qcaRequest(local, 0xA038, 1));
    ASSERT_EQ(emissions.size(), 1u);
    // Byte 54 counts the 60 other devices.
    EXPECT_EQ(emissions[0].frame[54], 60);
    EXPECT_LE(emissions[0].frame.size(), 1514u);
    // Entries of 24 bytes start at byte 60. The 60th entry (index 59) has its rate at +16, that is
    // byte 1492, and 60 entries end at byte 1500, within 1514.
    EXPECT_EQ(le16(emissions[0].frame, 60 + 24 * 59 + 16), 2000);
}

}  // namespace
}  // namespace plcsim::test
