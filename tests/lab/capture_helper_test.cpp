// The capture helper holds the rights; everything else runs without them. These tests replay
// what an unprivileged user could try against it in the lab's host namespace: frames that are
// not management frames, adapters it never listed, a writable load path, a library planted in
// the current directory; and they show a member of the helper's group reaching the network
// through it while a stranger cannot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_protocol.h"
#include "cli_run.h"
#include "link/frame_io.h"
#include "link/helper_link.h"
#include "link/pcap_link.h"
#include "link/process_lock.h"
#include "link/session.h"
#include "qca/local_device.h"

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

constexpr std::array<std::uint8_t, 6> kPlc0{0x02, 0, 0, 0, 0, 0x01};

// A 60-byte frame with `ethertype` and a marker the sniffer looks for, from the lab's first host
// adapter unless another source is given.
std::vector<std::uint8_t> Frame(std::uint16_t ethertype, std::uint8_t marker,
                                const std::array<std::uint8_t, 6>& source = kPlc0) {
    std::vector<std::uint8_t> frame(60, 0);
    std::memset(frame.data(), 0xFF, 6);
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
    // Management frames that pass for another station: the uplink's, a made-up one.
    const std::array<std::uint8_t, 6> spoofed{0x00, 0xC0, 0xFF, 0xEE, 0x00, 0x01};
    const std::array<std::uint8_t, 6> otherAdapter{0x02, 0, 0, 0, 0x01, 0x01};
    const std::vector<std::vector<std::uint8_t>> written{Frame(0x0800, 1),
                                                         Frame(0x0806, 2),
                                                         Frame(0x86DD, 3),
                                                         Frame(0x88E1, 4),
                                                         Frame(0x8912, 5),
                                                         Frame(0x887B, 6),
                                                         Frame(0x88E1, 8, spoofed),
                                                         Frame(0x8912, 9, otherAdapter),
                                                         std::vector<std::uint8_t>(13, 0x88),
                                                         oversized};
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
    EXPECT_EQ(refusals, 7) << "IPv4, ARP, IPv6, two foreign sources, a runt, an oversized frame";
    close(port);
    EXPECT_EQ(helper.finish(), 0);

    const auto seen = sniffer.markers(300);
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> sent{
        {0x88E1, 4}, {0x8912, 5}, {0x887B, 6}};
    EXPECT_EQ(seen, sent) << "what left plc0 is not exactly the management frames";
}

// Each open adapter pins a capture ring: one client keeps a few open, not thousands. A port
// the library closed counts no more, even when its next open comes at once.
TEST(CaptureHelper, KeepsAFewAdaptersOpenPerClient) {
    Helper helper(FERROVEX_LAB_CAPTURE);
    ASSERT_EQ(helper.call(Op::kList, {}), Status::kOk);
    std::vector<int> ports;
    for (std::size_t i = 0; i < capture::kMaxPorts; ++i) {
        int port = -1;
        ASSERT_EQ(helper.call(Op::kOpen, Bytes("plc0"), nullptr, &port), Status::kOk) << i;
        ports.push_back(port);
    }
    for (int more = 0; more < 3; ++more)
        EXPECT_EQ(helper.call(Op::kOpen, Bytes("plc0")), Status::kTooMany);
    close(ports.back());
    int again = -1;
    EXPECT_EQ(helper.call(Op::kOpen, Bytes("plc0"), nullptr, &again), Status::kOk);
    EXPECT_EQ(helper.call(Op::kOpen, Bytes("plc0")), Status::kTooMany);
    close(again);
    ports.pop_back();
    for (const int port : ports)
        close(port);
    EXPECT_EQ(helper.finish(), 0);
}

// The library's side of the helper, over the lab's wire with the helper in between.
struct ThroughHelper {
    ThroughHelper() : link(FERROVEX_LAB_CAPTURE), session(link, clock) {}
    int localDevInfo() {
        DeviceInfo info{};
        return qca::GetLocalDevInfo(session, &info);
    }
    HelperLink link;
    SteadyClock clock;
    Session session;
};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double ProcessorSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A stopped helper holds no call for long: it is ended and another started within the call,
// inside a bracket (its held adapter goes silent) and outside one (the listing).
TEST(CaptureHelper, StoppedHelperIsReplacedWithinTheCall) {
    ThroughHelper h;
    ASSERT_EQ(HandleLock(h.session), 1);
    ASSERT_EQ(h.localDevInfo(), 1);
    for (int round = 0; round < 2; ++round) {
        const int stopped = h.link.helperPid();
        ASSERT_GT(stopped, 0);
        ASSERT_EQ(kill(stopped, SIGSTOP), 0);
        // Where the call would wait on the stopped helper for good, it goes on after 8 s.
        std::thread resume([stopped] {
            std::this_thread::sleep_for(std::chrono::seconds(8));
            kill(stopped, SIGCONT);
        });
        const auto start = std::chrono::steady_clock::now();
        const int found = round == 0 ? h.localDevInfo() : (h.link.listAdapters() ? 1 : 0);
        const double waited = Seconds(std::chrono::steady_clock::now() - start);
        const bool gone = kill(stopped, 0) != 0;
        resume.join();
        EXPECT_EQ(found, 1) << "round " << round;
        EXPECT_LT(waited, 5.0) << "round " << round << ": the call waited on a stopped helper";
        EXPECT_TRUE(gone) << "round " << round << ": the stopped helper was left behind";
        EXPECT_NE(h.link.helperPid(), stopped);
        if (round == 0) {
            EXPECT_EQ(HandleRelease(h.session), 1);
        }
    }
}

// A helper that ends during a call is started again within it: the call finds the device
// (never "no device"), and the wait on the dead helper's port ends at once instead of
// spinning through its time-out.
TEST(CaptureHelper, HelperEndedMidCallIsStartedAgainWithinTheCall) {
    ThroughHelper h;
    ASSERT_EQ(HandleLock(h.session), 1);
    ASSERT_EQ(h.localDevInfo(), 1);
    ASSERT_NE(h.session.held, nullptr);
    const int ended = h.link.helperPid();
    ASSERT_EQ(kill(ended, SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    RxBuffer rx{};
    std::size_t length = 0;
    const double before = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitReply(h.session, h.session.held.get(), rx, length, 0xA000, 30));
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start), 1.0)
        << "the wait on a port whose helper ended ran out its 3 s";
    EXPECT_LT(ProcessorSeconds() - before, 0.5) << "the wait spun";

    EXPECT_EQ(h.localDevInfo(), 1) << "the first call after the helper ended";
    EXPECT_GT(h.link.helperPid(), 0);
    EXPECT_NE(h.link.helperPid(), ended);
    EXPECT_EQ(HandleRelease(h.session), 1);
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
// helper for root and one group only, with the rights to capture; a /run of the test's own,
// seen only by the programs it starts, with the turn directory and the turn file as the
// package makes them at boot.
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
        run_ = dir_ + "/run";
        ASSERT_EQ(mkdir(run_.c_str(), 0755), 0);
        turns_ = run_ + "/zentrivo";
        ASSERT_EQ(mkdir(turns_.c_str(), 0700), 0);
        ASSERT_EQ(chown(turns_.c_str(), 0, kMemberGroup), 0);
        ASSERT_EQ(chmod(turns_.c_str(), 03770), 0);
        turnFile_ = turns_ + "/turns.lock";
        makeTurnFile();
        attack_ = dir_ + "/attack";
        ASSERT_EQ(mkdir(attack_.c_str(), 0777), 0);
        ASSERT_EQ(chmod(attack_.c_str(), 0777), 0);
        fs::copy_file(FERROVEX_LAB_PROBE, attack_ + "/libpcap.so.0.8");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void makeTurnFile() {
        const int fd = open(turnFile_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0660);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchown(fd, 0, kMemberGroup), 0);
        ASSERT_EQ(fchmod(fd, 0660), 0);
        close(fd);
    }

    // `command` through the shell in a mount namespace of its own that sees the test's /run,
    // as `who` (a setpriv prefix; empty: root), from the attack directory with a clean
    // environment plus `environment`.
    CliRun shell(const std::string& command, const std::string& who,
                 const std::string& environment = "") {
        const std::string inner = "mount --bind " + run_ + " /run && cd " + attack_ +
                                  " && exec env -i PATH=/usr/bin:/bin " + environment + " " + who +
                                  command;
        return RunCli(
            "", "exec unshare --mount --propagation private sh -c '" + inner + "' </dev/null #");
    }
    static std::string Member(const std::string& groups) {
        return std::string(kUser) +
               (groups.empty() ? "--clear-groups " : "--groups=" + groups + " ");
    }
    // The tool as an unprivileged user of `groups` (empty: none).
    CliRun tool(const std::string& arguments, const std::string& groups,
                const std::string& environment = "") {
        return shell(dir_ + "/ferrovex " + arguments, Member(groups), environment);
    }
    std::string probeNotes() const {
        std::ifstream notes(attack_ + "/capeff-probe.out");
        return std::string(std::istreambuf_iterator<char>(notes), {});
    }

    std::string dir_, run_, turns_, turnFile_, attack_;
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

// No member can take the turns from the others: the turn file cannot be removed, replaced or
// planted anew, and naming a turn file of one's own does not skip the queue.
TEST_F(MemberThroughHelper, MemberCanNeitherWedgeNorSkipTheTurns) {
    const std::string member = std::to_string(kMemberGroup);
    for (const std::string attempt :
         {"rm -f F", "mv F F.old", "ln -sf /dev/null F", "mkfifo F", "chmod 0600 F",
          "ln -s /dev/null /run/zentrivo/new.lock && mv -f /run/zentrivo/new.lock F"}) {
        std::string command = attempt;
        for (std::size_t at; (at = command.find('F')) != std::string::npos;)
            command.replace(at, 1, "/run/zentrivo/turns.lock");
        const CliRun tried = shell("sh -c \"" + command + "\" 2>&1", Member(member));
        EXPECT_NE(tried.status, 0) << attempt << ": " << tried.both();
        struct stat st {};
        ASSERT_EQ(lstat(turnFile_.c_str(), &st), 0) << attempt;
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 0777) == 0660)
            << attempt;
    }

    // While this test holds the turn, a member who names a turn file of their own waits too.
    SteadyClock clock;
    ProcessLock other(turnFile_, 0, clock);
    ASSERT_TRUE(other.acquire());
    const CliRun skipping = tool("local", member, "FERROVEX_LOCK_PATH=" + attack_ + "/own.lock");
    other.release();
    EXPECT_EQ(skipping.status, 1) << skipping.both();
    EXPECT_NE(skipping.err.find("another program is using the powerline adapter"),
              std::string::npos)
        << skipping.err;
    EXPECT_EQ(tool("local", member).status, 0);
}

// Before root made the turn file (a system installed but not yet restarted), another member
// put a FIFO at its name: a member is told what stands there, not that another program is
// busy, and root's next call puts the turn file in its place.
TEST_F(MemberThroughHelper, PlantedTurnFileIsNamedAndRootReplacesIt) {
    const std::string member = std::to_string(kMemberGroup);
    ASSERT_EQ(unlink(turnFile_.c_str()), 0);
    ASSERT_EQ(mkfifo(turnFile_.c_str(), 0600), 0);
    ASSERT_EQ(chown(turnFile_.c_str(), 65533, kMemberGroup), 0);

    const CliRun blocked = tool("local", member);
    EXPECT_EQ(blocked.status, 1) << blocked.both();
    EXPECT_NE(blocked.err.find("/run/zentrivo/turns.lock is a FIFO"), std::string::npos)
        << blocked.err;
    EXPECT_NE(blocked.err.find("not trusted"), std::string::npos) << blocked.err;
    EXPECT_EQ(blocked.err.find("another program"), std::string::npos) << blocked.err;

    const CliRun root = shell(dir_ + "/ferrovex local", "");
    EXPECT_EQ(root.status, 0) << root.both();
    struct stat st {};
    ASSERT_EQ(lstat(turnFile_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 0777) == 0660);
    const CliRun after = tool("local", member);
    EXPECT_EQ(after.status, 0) << after.both();
}

// A helper that ends as soon as it starts, every time: the call says so, and does not say
// that there is no powerline device.
TEST_F(MemberThroughHelper, HelperThatKeepsEndingIsNotReportedAsNoDevice) {
    const std::string helper = dir_ + "/ferrovex-capture";
    ASSERT_TRUE(fs::remove(helper));
    std::ofstream(helper) << "#!/bin/sh\nexit 3\n";
    ASSERT_EQ(chown(helper.c_str(), 0, kMemberGroup), 0);
    ASSERT_EQ(chmod(helper.c_str(), 0750), 0);
    const CliRun local = tool("local", std::to_string(kMemberGroup));
    EXPECT_EQ(local.status, 1) << local.both();
    EXPECT_NE(local.err.find("the capture helper ended"), std::string::npos) << local.err;
    EXPECT_EQ(local.err.find("no local powerline device"), std::string::npos) << local.err;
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
