// What the Broadcom-family write messages change in a simulated device, on the model's clock:
// its network key, parameters, reboot windows, devices joining by DAK and the file transfer.
#include <gtest/gtest.h>

#include <string>

#include "core/clock.h"
#include "core/keys.h"
#include "sim_frames.h"

namespace plcsim::test {
namespace {

// These addresses match the scenario's entries in defaultDoc, so a test can name a device both in
// frames it builds and when it looks the device up in the model's state; kOutsider starts in
// another network and is the one a DAK join brings in.
const Mac kLocal = mac("00:1F:84:00:00:10");
const Mac kStation = mac("00:1F:84:00:00:21");
const Mac kOutsider = mac("00:1F:84:00:00:31");

// The clock is declared before the network, so it is built first and is ready when the network's
// constructor takes it; sharing it means sim.clock->advance moves the time the model uses for
// reboot windows and join delays.
struct Sim {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Network network;

    explicit Sim(const nlohmann::json& doc = defaultDoc()) : network(parseScenario(doc), clock) {}

    // The local adapter's factoryNetwork is the key a factory reset brings back, the station's
    // password is never used here, and the outsider's password and joinDelayMs are what the DAK
    // join test matches and waits for.
    static nlohmann::json defaultDoc() {
        return nlohmann::json::parse(R"({"devices": [
            {"family": "brcm", "mac": "00:1F:84:00:00:10", "local": true, "network": "Lab",
             "factoryNetwork": "Factory"},
            {"family": "brcm", "mac": "00:1F:84:00:00:21", "network": "Lab",
             "password": "AAAA-BBBB-CCCC-DDDD"},
            {"family": "brcm", "mac": "00:1F:84:00:00:31", "network": "Elsewhere",
             "password": "WXYZ-WXYZ-WXYZ-WXYZ", "joinDelayMs": 1500}
        ]})");
    }

    // Every emission the network makes for this frame, each with its own delay; the result may be
    // empty when no device answers.
    std::vector<Emission> send(const Frame& frame) { return network.handle(frame); }
    // The one confirm a request gets; an empty frame when none or several came.
    Frame confirm(const Frame& frame) {
        auto out = send(frame);
        return out.size() == 1 ? out[0].frame : Frame{};
    }
    nlohmann::json state(const Mac& device) {
        const auto all = network.state();  // the loop below must not outlive it
        // Devices are matched by the MAC text the state reports, so the comparison must use
        // macText rather than the raw bytes.
        for (const auto& d : all["devices"])
            if (d["mac"] == macText(device))
                return d;
        // A missing device fails the test without stopping it, and the null json returned then
        // fails every check made against it.
        ADD_FAILURE() << "no device " << macText(device);
        return {};
    }
    // A device counts as reachable when a directed discovery gets any answer at all; this is how
    // the tests see reboot windows and membership of the local network.
    bool answers(const Mac& device) { return !send(discoveryRequest(device)).empty(); }
};

// Two uppercase hex digits per byte, high nibble first, the form the state uses for "nmk"; a byte
// 0x3A gives "3A".
std::string hexOf(const Key& key) {
    std::string hex;
    for (const auto b : key) {
        hex += "0123456789ABCDEF"[b >> 4];
        hex += "0123456789ABCDEF"[b & 15];
    }
    return hex;
}

// The payload is one zero byte followed by the raw key; the confirm comes back as 0xA019 with its
// status at byte 23.
Frame keyRequest(const Mac& to, const Key& key) {
    std::vector<std::uint8_t> payload{0x00};
    payload.insert(payload.end(), key.begin(), key.end());
    return brcmRequest(to, 0xA018, payload);
}

// The id and the size go low byte first, the count as a single byte, and the values follow; id 105
// with size 1000 starts 00 69 00 01 E8 03.
Frame setParamRequest(const Mac& to, std::uint16_t id, std::uint8_t count, std::uint16_t size,
                      const Frame& values) {
    std::vector<std::uint8_t> payload{
        0x00,  static_cast<std::uint8_t>(id),   static_cast<std::uint8_t>(id >> 8),
        count, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)};
    payload.insert(payload.end(), values.begin(), values.end());
    return brcmRequest(to, 0xA058, payload);
}

TEST(SimBrcmKeys, ANewNmkMovesADeviceOutOfTheLocalNetworkAndBack) {
    Sim sim;
    EXPECT_TRUE(sim.state(kStation)["inLocalNetwork"]);
    const auto cnf = sim.confirm(keyRequest(kStation, deriveNmk("Other")));
    ASSERT_FALSE(cnf.empty());
    // A confirm's type is its request's type plus one.
    EXPECT_EQ(le16(cnf, 15), 0xA019);
    EXPECT_EQ(cnf[23], 0);
    EXPECT_FALSE(sim.state(kStation)["inLocalNetwork"]);
    // A station that has left the local network is no longer reached through the host's adapter,
    // so a directed discovery gets no answer.
    EXPECT_FALSE(sim.answers(kStation));
    // The adapter itself takes the other key: now the station shares it and the outsider not.
    EXPECT_EQ(sim.confirm(keyRequest(kLocal, deriveNmk("Other")))[23], 0);
    EXPECT_TRUE(sim.state(kStation)["inLocalNetwork"]);
    EXPECT_EQ(sim.state(kLocal)["nmk"], sim.state(kStation)["nmk"]);

    auto doc = Sim::defaultDoc();
    // The keyStatus fault makes the station confirm with that status and keep its old key, so it
    // stays in the local network.
    doc["devices"][1]["fault"] = {{"keyStatus", 5}};
    Sim refusing(doc);
    EXPECT_EQ(refusing.confirm(keyRequest(kStation, deriveNmk("Other")))[23], 5);
    EXPECT_TRUE(refusing.state(kStation)["inLocalNetwork"]);
}

TEST(SimBrcmParameters, WritesAreReadBackAndKeysAreReadOnly) {
    Sim sim;
    // A table of 0xFF fill whose first byte is 0x11 is reported by the state as one rule in
    // qos.otherRules.
    Frame table(1000, 0xFF);
    table[0] = 0x11;
    EXPECT_EQ(sim.confirm(setParamRequest(kLocal, 105, 1, 1000, table))[23], 0);
    const auto read = sim.confirm(getParamRequest(kLocal, 105));
    EXPECT_EQ(bytes(read, 26, 1000), table);
    EXPECT_EQ(sim.state(kLocal)["qos"]["otherRules"], 1);

    // An id the model gives no meaning is still stored: two values of three bytes each read back
    // as a six-byte value, since 2 × 3 = 6.
    EXPECT_EQ(sim.confirm(setParamRequest(kLocal, 200, 2, 3, {1, 2, 3, 4, 5, 6}))[23], 0);
    const auto other = sim.confirm(getParamRequest(kLocal, 200));
    EXPECT_EQ(le16(other, 24), 6);
    EXPECT_EQ(bytes(other, 26, 6), (Frame{1, 2, 3, 4, 5, 6}));

    const std::vector<Frame> refused{
        setParamRequest(kLocal, 105, 1, 999, Frame(999, 0)),  // the table is 1000 bytes
        setParamRequest(kLocal, 9, 1, 4, {1, 2, 3, 4}),       // DAK words follow the password
        setParamRequest(kLocal, 35, 1, 7, Frame(7, 0)),       // the NID follows the NMK
        setParamRequest(kLocal, 200, 1, 40, Frame(10, 0)),    // fewer values than announced
    };
    // Each refused write confirms with status 1, not the 0 of an accepted one.
    for (const auto& request : refused)
        EXPECT_EQ(sim.confirm(request)[23], 1);
}

TEST(SimBrcmReboots, RestartAndFactoryResetSilenceTheDeviceForItsRebootWindow) {
    Sim sim;
    // The request's byte 0x07 comes back at byte 22 of the confirm, followed by the status.
    const auto restart = sim.confirm(brcmRequest(kStation, 0xA020, {0x07}));
    ASSERT_FALSE(restart.empty());
    EXPECT_EQ(le16(restart, 15), 0xA021);
    EXPECT_EQ(restart[22], 0x07);
    EXPECT_EQ(restart[23], 0);
    // The reboot window lasts 3000 ms: the station is still silent after 2999 and answers at
    // exactly 3000.
    sim.clock->advance(2999);
    EXPECT_FALSE(sim.answers(kStation));
    sim.clock->advance(1);
    EXPECT_TRUE(sim.answers(kStation));

    // A factory reset brings back the factory key and table.
    EXPECT_FALSE(sim.confirm(setParamRequest(kLocal, 105, 1, 1000, Frame(1000, 0xFF))).empty());
    EXPECT_EQ(sim.state(kLocal)["qos"]["tosEnable"], false);
    // 0xA054 with the body 00 01 starts the factory reset; only the confirm type 0xA055 is checked
    // here.
    EXPECT_EQ(le16(sim.confirm(brcmRequest(kLocal, 0xA054, {0x00, 0x01})), 15), 0xA055);
    EXPECT_TRUE(sim.send(discoveryRequest(kBroadcastMac)).empty());  // the whole wire is silent
    sim.clock->advance(3000);
    // After the window the adapter holds the NMK derived from its factoryNetwork "Factory", so the
    // station, still keyed for "Lab", is outside the local network.
    EXPECT_EQ(sim.state(kLocal)["nmk"], hexOf(deriveNmk("Factory")));
    EXPECT_EQ(sim.state(kLocal)["qos"]["tosEnable"], true);
    EXPECT_FALSE(sim.state(kStation)["inLocalNetwork"]);

    auto doc = Sim::defaultDoc();
    // With restartStatus set, the station confirms with that status and never enters a reboot
    // window.
    doc["devices"][1]["fault"] = {{"restartStatus", 2}};
    Sim refusing(doc);
    EXPECT_EQ(refusing.confirm(brcmRequest(kStation, 0xA020, {0x00}))[23], 2);
    EXPECT_TRUE(refusing.answers(kStation));
}

// The payload is a zero byte, the DAK derived from the password and the broadcast address, sent to
// broadcast as 0xA010.
Frame addRequest(const std::string& password) {
    const auto dak = deriveDak(password);
    std::vector<std::uint8_t> payload{0x00};
    payload.insert(payload.end(), dak.begin(), dak.end());
    payload.insert(payload.end(), kBroadcastMac.begin(), kBroadcastMac.end());
    return brcmRequest(kBroadcastMac, 0xA010, payload);
}

TEST(SimBrcmAddDevice, TheOwnerOfTheDakJoinsAfterItsDelayAndTheIndicationSaysSo) {
    Sim sim;
    const auto out = sim.send(addRequest("WXYZ-WXYZ-WXYZ-WXYZ"));
    // Two emissions: the immediate confirm 0xA011 with status 3, then the local adapter's
    // indication 0xA012, delayed by the joining device's joinDelayMs of 1500.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].delayMs, 0u);
    EXPECT_EQ(le16(out[0].frame, 15), 0xA011);
    EXPECT_EQ(out[0].frame[23], 3);
    EXPECT_EQ(out[1].delayMs, 1500u);
    EXPECT_EQ(le16(out[1].frame, 15), 0xA012);
    EXPECT_EQ(sourceOf(out[1].frame), kLocal);
    EXPECT_EQ(out[1].frame[23], 0);
    // The join takes effect exactly when the delay ends: not yet at 1499 ms, done at 1500.
    sim.clock->advance(1499);
    EXPECT_FALSE(sim.state(kOutsider)["inLocalNetwork"]);
    sim.clock->advance(1);
    EXPECT_TRUE(sim.state(kOutsider)["inLocalNetwork"]);
    EXPECT_TRUE(sim.answers(kOutsider));

    // A DAK no device owns still produces both emissions, but the indication comes after 2000 ms
    // with status 1.
    const auto none = sim.send(addRequest("NOPE-NOPE-NOPE-NOPE"));
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[1].delayMs, 2000u);
    EXPECT_EQ(none[1].frame[23], 1);
}

// The addStatus fault changes only what the local device says: the device still joins.
TEST(SimBrcmAddDevice, ARefusingConfirmDoesNotStopTheJoin) {
    // addStatus changes only the local adapter's confirm; the indication still says 0 and the
    // outsider joins after its 1500 ms.
    auto doc = Sim::defaultDoc();
    doc["devices"][0]["fault"] = {{"addStatus", 1}};
    Sim sim(doc);
    const auto out = sim.send(addRequest("WXYZ-WXYZ-WXYZ-WXYZ"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].frame[23], 1);
    EXPECT_EQ(out[1].frame[23], 0);
    sim.clock->advance(1500);
    EXPECT_TRUE(sim.state(kOutsider)["inLocalNetwork"]);
}

// A file-transfer request: start records carry a name, data blocks a number.
Frame transferStep(std::uint8_t sequence, std::uint16_t operation, std::uint16_t block,
                   const std::string& data, const Mac& to = kLocal) {
    // The data length goes high byte first, and only the low byte of the operation is sent, after
    // a zero byte; a 512-byte block gives 02 00 as its length.
    std::vector<std::uint8_t> p{sequence,
                                0x00,
                                static_cast<std::uint8_t>(data.size() >> 8),
                                static_cast<std::uint8_t>(data.size()),
                                0x00,
                                static_cast<std::uint8_t>(operation)};
    // Operation 2 is a start record and carries no block number, so its name follows the header
    // directly.
    if (operation != 2) {
        p.push_back(static_cast<std::uint8_t>(block >> 8));
        p.push_back(static_cast<std::uint8_t>(block));
    }
    p.insert(p.end(), data.begin(), data.end());
    return brcmRequest(to, 0xA050, p);
}

// The confirmed operation is read high byte first at offset 26; a frame shorter than 28 bytes,
// including the empty frame confirm returns for no reply, reads as 0xFFFF, which no test expects.
std::uint16_t operationOf(const Frame& cnf) {
    return cnf.size() < 28 ? 0xFFFF : static_cast<std::uint16_t>(cnf[26] << 8 | cnf[27]);
}

// Sends steps with consecutive sequence bytes from `first`; the operations confirmed.
std::vector<std::uint16_t> sendSteps(Sim& sim, std::uint8_t first,
                                     const std::vector<std::tuple<int, int, std::string>>& steps) {
    std::vector<std::uint16_t> ops;
    // first is a byte and wraps after 255; the upload below starts at 250 and its six steps use
    // 250 to 255.
    for (const auto& [op, block, data] : steps) {
        ops.push_back(operationOf(sim.confirm(transferStep(
            first++, static_cast<std::uint16_t>(op), static_cast<std::uint16_t>(block), data))));
    }
    return ops;
}

// 615 bytes, whose leading text carries the 3.1.4 that the restart test expects the device to
// report.
const std::string kImage = "plcsim-fw 3.1.4" + std::string(600, 'i');

// A start record naming the file, then data blocks of at most 512 bytes numbered from 1; the
// 615-byte image gives block 1 of 512 bytes and block 2 of 103, and "cfg" a single block 1.
std::vector<std::tuple<int, int, std::string>> UploadOf(const std::string& name,
                                                        const std::string& data) {
    std::vector<std::tuple<int, int, std::string>> steps{{2, 0, name}};
    for (std::size_t at = 0, block = 1; at < data.size(); at += 512, ++block)
        steps.emplace_back(4, static_cast<int>(block), data.substr(at, 512));
    return steps;
}

TEST(SimBrcmFileTransfer, FilesAreReassembledAndTheRestartBringsTheirVersion) {
    Sim sim;
    auto steps = UploadOf("paramconfig00", "cfg");
    for (auto& s : UploadOf("binimage", kImage))
        steps.push_back(s);
    // Operation 4 with an empty body at block 3, the number after the image's last block 2.
    steps.emplace_back(4, 3, "");  // the end marker
    // Every accepted step is confirmed with operation 3.
    EXPECT_EQ(sendSteps(sim, 250, steps), std::vector<std::uint16_t>(steps.size(), 3));
    const auto transfer = sim.state(kLocal)["transfer"];
    EXPECT_EQ(transfer["received"]["binimage"], kImage.size());
    EXPECT_EQ(transfer["received"]["paramconfig00"], 3);
    EXPECT_TRUE(transfer["ended"]);
    // Receiving the image does not change the running version; only the restart below does.
    EXPECT_EQ(sim.state(kLocal)["fwVersion"], "2.6.1");

    EXPECT_EQ(sim.confirm(brcmRequest(kLocal, 0xA020, {0x00}))[23], 0);
    sim.clock->advance(3000);
    EXPECT_EQ(sim.state(kLocal)["fwVersion"], "3.1.4");
    EXPECT_EQ(sim.state(kLocal)["version"], "cvver_3.1.4");
    const auto info = sim.confirm(brcmRequest(kLocal, 0xA04C, {0x00}));
    EXPECT_EQ(bytes(info, info.size() - 14, 3), (Frame{4, 1, 3}));  // a.b.c low byte first
}

TEST(SimBrcmFileTransfer, OutOfOrderStepsAreRefusedAndNothingIsTakenWithoutTheEndMarker) {
    Sim sim;
    // A refused step is confirmed with operation 0.
    EXPECT_EQ(sendSteps(sim, 0, {{2, 0, "binimage"}, {4, 2, "x"}}),
              (std::vector<std::uint16_t>{3, 0}));                       // block 2 before block 1
    EXPECT_EQ(operationOf(sim.confirm(transferStep(5, 4, 1, "x"))), 0);  // sequence 5 after 1
    // Sequence 6 is accepted right after the refused 5.
    const auto block1 = sim.confirm(transferStep(6, 4, 1, kImage.substr(0, 512)));
    EXPECT_EQ(operationOf(block1), 3);
    EXPECT_EQ(bytes(block1, 28, 2), (Frame{0, 1})) << "a data block's number is echoed";
    EXPECT_EQ(bytes(sim.confirm(transferStep(7, 2, 0, "paramconfig00")), 28, 2), (Frame{0, 0}))
        << "a start record has no block number; its name is not echoed as one";
    // A new start record for the same file restarts it, so block 1 is expected again.
    sim.confirm(transferStep(8, 2, 0, "binimage"));
    EXPECT_EQ(operationOf(sim.confirm(transferStep(9, 4, 1, kImage.substr(0, 512)))), 3);
    EXPECT_EQ(operationOf(sim.confirm(transferStep(10, 4, 1, kImage.substr(0, 100)))), 3);  // again
    // The last block received was 1, so an end marker at block 5 is refused and the image is never
    // taken, as the unchanged version after the restart shows.
    EXPECT_EQ(operationOf(sim.confirm(transferStep(11, 4, 5, ""))), 0);  // ends at the wrong block
    sim.confirm(brcmRequest(kLocal, 0xA020, {0x00}));
    sim.clock->advance(3000);
    EXPECT_EQ(sim.state(kLocal)["fwVersion"], "2.6.1");
}

TEST(SimBrcmFileTransfer, FaultsRefuseAStepLoseTheEndAcknowledgementOrFallSilent) {
    auto doc = Sim::defaultDoc();
    // refuseStep 2 refuses only the second step; sending the same block again is accepted.
    doc["devices"][0]["fault"] = {{"refuseStep", 2}};
    Sim refusing(doc);
    EXPECT_EQ(sendSteps(refusing, 0, {{2, 0, "binimage"}, {4, 1, "x"}, {4, 1, "x"}}),
              (std::vector<std::uint16_t>{3, 0, 3}));

    // With endMarkerSilent the end marker gets no reply, yet the device still records the transfer
    // as ended.
    doc["devices"][0]["fault"] = {{"endMarkerSilent", true}};
    Sim losing(doc);
    EXPECT_EQ(sendSteps(losing, 0, {{2, 0, "binimage"}, {4, 1, kImage.substr(0, 512)}}),
              (std::vector<std::uint16_t>{3, 3}));
    EXPECT_TRUE(losing.send(transferStep(2, 4, 2, "")).empty());
    EXPECT_TRUE(losing.state(kLocal)["transfer"]["ended"]);

    // With silentAfterChunks 1 the device answers the first transfer step and no later one.
    doc["devices"][0]["fault"] = {{"silentAfterChunks", 1}};
    Sim silent(doc);
    EXPECT_EQ(operationOf(silent.confirm(transferStep(0, 2, 0, "binimage"))), 3);
    EXPECT_TRUE(silent.send(transferStep(1, 4, 1, "x")).empty());
    EXPECT_TRUE(silent.answers(kLocal));  // silent only for transfers, until a restart
}

}  // namespace
}  // namespace plcsim::test
