// The capture helper holds the rights; everything else runs without them. These tests replay
// what an unprivileged user could try against it in the lab's host namespace: frames that are
// not management frames, adapters it never listed, a writable load path, a library planted in
// the current directory; and they show a member of the helper's group reaching the network
// through it while a stranger cannot.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture/capture_protocol.h"
#include "cli_run.h"

namespace fvx::lab {
namespace {

namespace fs = std::filesystem;
using capture::Header;
using capture::Op;
using capture::Status;

// A helper started here the way the library starts it, spoken to directly.
class Helper {
public:
    explicit Helper(const std::string& path, const std::vector<std::string>& environment = {}) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pair[1], 0);
            std::vector<char*> envp;
            for (const auto& entry : environment)
                envp.push_back(const_cast<char*>(entry.c_str()));
            envp.push_back(nullptr);
            char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
            execve(path.c_str(), argv, envp.data());
            _exit(127);
        }
        close(pair[1]);
        fd_ = pair[0];
    }
    ~Helper() { finish(); }

    // The reply's status and payload, and the socket passed with it (an opened port's); kFailed
    // with no payload when the helper is gone.
    Status call(Op op, const std::vector<std::uint8_t>& data,
                std::vector<std::uint8_t>* payload = nullptr, int* passed = nullptr) {
        std::vector<std::uint8_t> message(sizeof(Header));
        const Header request{op, Status::kOk, 0};
        std::memcpy(message.data(), &request, sizeof(request));
        message.insert(message.end(), data.begin(), data.end());
        if (send(fd_, message.data(), message.size(), MSG_NOSIGNAL) < 0)
            return Status::kFailed;
        std::vector<std::uint8_t> reply(capture::kMaxMessage);
        iovec in{reply.data(), reply.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr m{};
        m.msg_iov = &in;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof(control);
        const ssize_t n = recvmsg(fd_, &m, MSG_CMSG_CLOEXEC);
        if (n < static_cast<ssize_t>(sizeof(Header)))
            return Status::kFailed;
        if (const cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr && c->cmsg_type == SCM_RIGHTS) {
            int socket;
            std::memcpy(&socket, CMSG_DATA(c), sizeof(socket));
            if (passed)
                *passed = socket;
            else
                close(socket);
        }
        Header header;
        std::memcpy(&header, reply.data(), sizeof(header));
        if (payload)
            payload->assign(reply.begin() + sizeof(Header), reply.begin() + n);
        return header.status;
    }

    // Closes the socket and returns the helper's exit status.
    int finish() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return -1;
    }

private:
    int fd_ = -1;
    pid_t pid_ = -1;
};

std::vector<std::string> ListedNames(const std::vector<std::uint8_t>& records) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at + capture::kListRecordFixed <= records.size();) {
        const std::size_t length = records[at + 6];
        at += capture::kListRecordFixed;
        names.emplace_back(records.begin() + static_cast<std::ptrdiff_t>(at),
                           records.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return names;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A 60-byte frame from the lab's first host adapter with `ethertype` and a marker the sniffer
// looks for.
std::vector<std::uint8_t> Frame(std::uint16_t ethertype, std::uint8_t marker) {
    std::vector<std::uint8_t> frame(60, 0);
    std::memset(frame.data(), 0xFF, 6);
    const std::array<std::uint8_t, 6> source{0x02, 0, 0, 0, 0, 0x01};
    std::copy(source.begin(), source.end(), frame.begin() + 6);
    frame[12] = static_cast<std::uint8_t>(ethertype >> 8);
    frame[13] = static_cast<std::uint8_t>(ethertype);
    frame[20] = 0xC5;
    frame[21] = marker;
    return frame;
}

// Every frame seen on plc0, in both directions, from its opening on.
class Sniffer {
public:
    Sniffer() {
        char error[PCAP_ERRBUF_SIZE];
        handle_ = pcap_open_live("plc0", 2048, 0, 10, error);
        if (handle_ != nullptr)
            pcap_setnonblock(handle_, 1, error);
    }
    ~Sniffer() {
        if (handle_)
            pcap_close(handle_);
    }
    bool ok() const { return handle_ != nullptr; }
    // The markers of the frames seen with the marker byte pattern, after waiting `ms`.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> markers(int ms) {
        std::vector<std::pair<std::uint16_t, std::uint8_t>> seen;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pcap_pkthdr* header = nullptr;
            const u_char* bytes = nullptr;
            if (pcap_next_ex(handle_, &header, &bytes) == 1 && header->caplen >= 22 &&
                bytes[20] == 0xC5)
                seen.emplace_back(static_cast<std::uint16_t>(bytes[12] << 8 | bytes[13]),
                                  bytes[21]);
            else
                usleep(1000);
        }
        return seen;
    }

private:
    pcap_t* handle_ = nullptr;
};

TEST(CaptureHelper, SendsOnlyManagementFramesAndOnlyOnAdaptersItListed) {
    Sniffer sniffer;
    ASSERT_TRUE(sniffer.ok());
    Helper helper(FERROVEX_LAB_CAPTURE);
    EXPECT_EQ(helper.call(Op::kOpen, Bytes("plc0")), Status::kRefused)
        << "opened before listing";

    std::vector<std::uint8_t> records;
    ASSERT_EQ(helper.call(Op::kList, {}, &records), Status::kOk);
    const auto names = ListedNames(records);
    EXPECT_NE(std::find(names.begin(), names.end(), "plc0"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "lo"), names.end());
    for (const std::string unlisted : {"lo", "any", "plc0 ", "nonexistent"})
        EXPECT_EQ(helper.call(Op::kOpen, Bytes(unlisted)), Status::kRefused) << unlisted;

    int port = -1;
    ASSERT_EQ(helper.call(Op::kOpen, Bytes("plc0"), nullptr, &port), Status::kOk);
    ASSERT_GE(port, 0) << "no port socket came with the open reply";
    // What the port's socket carries out: the frames written, each checked by the helper.
    auto oversized = Frame(0x88E1, 7);
    oversized.resize(1515);
    const std::vector<std::vector<std::uint8_t>> written{
        Frame(0x0800, 1), Frame(0x0806, 2), Frame(0x86DD, 3), Frame(0x88E1, 4),
        Frame(0x8912, 5), Frame(0x887B, 6), std::vector<std::uint8_t>(13, 0x88), oversized};
    for (const auto& frame : written)
        ASSERT_EQ(send(port, frame.data(), frame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.size()));
    // Every refused frame comes back as a note on the port; nothing else but captured frames.
    int refusals = 0;
    std::vector<std::uint8_t> pushed(capture::kMaxMessage);
    pollfd p{port, POLLIN, 0};
    while (poll(&p, 1, 300) > 0) {
        const ssize_t n = recv(port, pushed.data(), pushed.size(), 0);
        if (n <= 0)
            break;
        refusals += pushed[0] == static_cast<std::uint8_t>(capture::Pushed::kSendRefused);
        EXPECT_NE(pushed[0], static_cast<std::uint8_t>(capture::Pushed::kSendFailed));
    }
    EXPECT_EQ(refusals, 5) << "IPv4, ARP, IPv6, a runt and an oversized frame";
    close(port);
    EXPECT_EQ(helper.finish(), 0);

    const auto seen = sniffer.markers(300);
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> sent{
        {0x88E1, 4}, {0x8912, 5}, {0x887B, 6}};
    EXPECT_EQ(seen, sent) << "what left plc0 is not exactly the management frames";
}

TEST(CaptureHelper, RefusesToRunByHandOrWithALoadPathOthersMayWrite) {
    const CliRun byHand = RunCli("", std::string("exec ") + FERROVEX_LAB_CAPTURE + " </dev/null #");
    EXPECT_EQ(byHand.status, 2);
    EXPECT_NE(byHand.err.find("not meant to be run by hand"), std::string::npos) << byHand.err;

    char pattern[] = "/tmp/ferrovex-loadpath-XXXXXX";
    const std::string open = mkdtemp(pattern);
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libpcap.so.0.8", open + "/libpcap.so.0.8");
    Helper planted(FERROVEX_LAB_CAPTURE, {"LD_LIBRARY_PATH=" + open});
    EXPECT_EQ(planted.call(Op::kList, {}), Status::kFailed);
    EXPECT_EQ(planted.finish(), 2);
    Helper clean(FERROVEX_LAB_CAPTURE);
    EXPECT_EQ(clean.call(Op::kList, {}), Status::kOk);
    fs::remove_all(open);
}

constexpr int kMemberGroup = 4243;
constexpr const char* kUser = "setpriv --reuid=65534 --regid=65534 --inh-caps=-all ";

// The library, the tool and the helper installed side by side in a directory of root's, the
// helper for root and one group only, with the rights to capture; the turn directory for the
// same group.
class MemberThroughHelper : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ferrovex-rights-XXXXXX";
        dir_ = mkdtemp(pattern);
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        for (const char* file : {FERROVEX_LAB_CLI, FERROVEX_LAB_LIBRARY, FERROVEX_LAB_CAPTURE})
            fs::copy_file(file, dir_ + "/" + fs::path(file).filename().string());
        const std::string helper = dir_ + "/ferrovex-capture";
        ASSERT_EQ(chown(helper.c_str(), 0, kMemberGroup), 0);
        ASSERT_EQ(chmod(helper.c_str(), 0750), 0);
        ASSERT_EQ(std::system(("setcap cap_net_raw+ep " + helper).c_str()), 0)
            << "no file capabilities here";
        turns_ = dir_ + "/turns";
        ASSERT_EQ(mkdir(turns_.c_str(), 0700), 0);
        ASSERT_EQ(chown(turns_.c_str(), 0, kMemberGroup), 0);
        ASSERT_EQ(chmod(turns_.c_str(), 03770), 0);
        attack_ = dir_ + "/attack";
        ASSERT_EQ(mkdir(attack_.c_str(), 0777), 0);
        ASSERT_EQ(chmod(attack_.c_str(), 0777), 0);
        fs::copy_file(FERROVEX_LAB_PROBE, attack_ + "/libpcap.so.0.8");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The tool as an unprivileged user of `groups` (empty: none), started from the attack
    // directory with a clean environment.
    CliRun tool(const std::string& arguments, const std::string& groups) {
        const std::string who =
            std::string(kUser) + (groups.empty() ? "--clear-groups " : "--groups=" + groups + " ");
        return RunCli("", "cd " + attack_ + " && env -i PATH=/usr/bin:/bin " +
                              "FERROVEX_LOCK_PATH=" + turns_ + "/ferrovex.lock " + who + dir_ +
                              "/ferrovex " + arguments + " </dev/null #");
    }
    std::string probeNotes() const {
        std::ifstream notes(attack_ + "/capeff-probe.out");
        return std::string(std::istreambuf_iterator<char>(notes), {});
    }

    std::string dir_, turns_, attack_;
};

TEST_F(MemberThroughHelper, MemberFindsTheNetworkAndNothingLoadsFromTheCurrentDirectory) {
    const CliRun scan = tool("scan --json", std::to_string(kMemberGroup));
    ASSERT_EQ(scan.status, 0) << scan.both();
    const auto json = scan.json();
    ASSERT_FALSE(json.is_discarded()) << scan.out;
    EXPECT_EQ(json["local"]["mac"], "00:B0:52:00:00:10");
    EXPECT_EQ(json["stations"].size(), 3u) << scan.out;

    const CliRun version = tool("--version", std::to_string(kMemberGroup));
    EXPECT_EQ(version.status, 0) << version.both();
    // The helper itself, started by hand from the attack directory, loads the system's
    // libpcap and nothing from there.
    const CliRun helper = RunCli("", "cd " + attack_ + " && env -i " + kUser +
                                         "--groups=" + std::to_string(kMemberGroup) + " " + dir_ +
                                         "/ferrovex-capture </dev/null #");
    EXPECT_EQ(helper.status, 2) << helper.both();
    EXPECT_EQ(probeNotes(), "") << "a library in the current directory was loaded";
    // The probe does note what it runs with once something loads it.
    EXPECT_EQ(system(("cd " + attack_ + " && LD_PRELOAD=./libpcap.so.0.8 /bin/true").c_str()), 0);
    EXPECT_NE(probeNotes().find("CapEff:"), std::string::npos);
}

// A stranger cannot enter the group's turn directory, so the call ends before any helper.
TEST_F(MemberThroughHelper, StrangerGetsNoTurnAndIsToldWhy) {
    const CliRun local = tool("local", "");
    EXPECT_EQ(local.status, 1) << local.both();
    EXPECT_NE(local.err.find("cannot take turns with other programs"), std::string::npos)
        << local.err;
    EXPECT_NE(local.err.find("Permission denied (only root and the group"), std::string::npos)
        << local.err;
}

}  // namespace
}  // namespace fvx::lab
