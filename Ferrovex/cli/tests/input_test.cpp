// What the tool refuses before any device is asked: archives it cannot send, files that are
// not regular files, names that would reach devices as control bytes; and the private
// directory that a signal must not leave behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/archive_check.h"
#include "cli/files.h"
#include "cli/text.h"

namespace fvx::cli {
namespace {

// --- tar archives made here ------------------------------------------------------------------

// A ustar header block for `name` of `size` bytes and type `type`, with its checksum.
std::vector<std::uint8_t> Header(const std::string& name, std::uint64_t size, char type = '0') {
    std::vector<std::uint8_t> h(512, 0);
    std::memcpy(h.data(), name.data(), std::min<std::size_t>(name.size(), 100));
    std::snprintf(reinterpret_cast<char*>(h.data() + 100), 8, "%07o", 0644);
    std::snprintf(reinterpret_cast<char*>(h.data() + 124), 12, "%011llo",
                  static_cast<unsigned long long>(size));
    h[156] = static_cast<std::uint8_t>(type);
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (const std::uint8_t b : h)
        sum += b;
    std::snprintf(reinterpret_cast<char*>(h.data() + 148), 8, "%06o", sum);
    return h;
}

struct Entry {
    std::string name;
    std::uint64_t size;      // as the header says
    std::size_t dataBlocks;  // data blocks actually present
};

std::vector<std::uint8_t> Tar(const std::vector<Entry>& entries, bool endBlock = true) {
    std::vector<std::uint8_t> tar;
    for (const Entry& e : entries) {
        const auto h = Header(e.name, e.size);
        tar.insert(tar.end(), h.begin(), h.end());
        tar.resize(tar.size() + 512 * e.dataBlocks, 0x5A);
    }
    if (endBlock)
        tar.resize(tar.size() + 1024, 0);
    return tar;
}

const Entry kConfig{"paramconfig.cfg", 10, 1};
const Entry kImage{"x_fw_upgrade.bin", 1025, 3};
const Entry kReadme{"readme.txt", 0, 0};
const std::uint64_t kLargestImage = kMaxTransferBlocks * 512;

TEST(CheckArchive, SendsAGoodArchiveAndNamesWhatIsWrongWithABadOne) {
    const ArchiveCheck good = CheckArchive(Tar({kConfig, kImage, kReadme}));
    EXPECT_EQ(good.problem, "");
    EXPECT_EQ(good.sent, (std::vector<std::string>{"paramconfig.cfg", "x_fw_upgrade.bin"}));

    auto badChecksum = Tar({kConfig, kImage, kReadme});
    badChecksum[512 + 512 + 3] ^= 1;  // a byte of the image's header
    auto cut = Tar({kConfig, kImage, kReadme}, false);
    cut.resize(cut.size() - 2 * 512);  // the readme's header and the image's last block
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* named;
    };
    const Case cases[] = {
        {"not a tar file", std::vector<std::uint8_t>(2048, 'x'), "checksum"},
        {"a header checksum", badChecksum, "at byte 1024 has a wrong checksum"},
        {"no end block", Tar({kConfig, kImage, kReadme}, false), "end block"},
        {"data cut short", cut, "'x_fw_upgrade.bin' is cut short"},
        {"a name outside", Tar({kConfig, {"../x_fw_upgrade.bin", 1, 1}, kReadme}),
         "'../x_fw_upgrade.bin' names a place outside"},
        {"an absolute name", Tar({kConfig, {"/x_fw_upgrade.bin", 1, 1}, kReadme}),
         "'/x_fw_upgrade.bin'"},
        {"too few entries", Tar({kConfig, kImage}), "no firmware"},
        {"nothing to send", Tar({kReadme, kReadme, kReadme}), "no firmware"},
        {"an image past the block numbers",
         Tar({kConfig, {"x_fw_upgrade.bin", kLargestImage + 1, 0}}),
         "33553921 bytes long; a transfer carries at most 65535 blocks"},
        {"the largest image, cut short", Tar({kConfig, {"x_fw_upgrade.bin", kLargestImage, 0}}),
         "cut short"},
        {"an escape in a name", Tar({{"\x1B]0;x_fw_upgrade.bin", kLargestImage + 1, 0}}),
         "'\xEF\xBF\xBD]0;x_fw_upgrade.bin'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ArchiveCheck check = CheckArchive(c.bytes);
        EXPECT_NE(check.problem.find(c.named), std::string::npos) << check.problem;
        EXPECT_EQ(check.problem.find('\x1B'), std::string::npos) << "a raw escape";
    }
}

// --- files -----------------------------------------------------------------------------------

class TempDir : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(mkdtemp(dir.data()), nullptr); }
    void TearDown() override { std::filesystem::remove_all(dir.data()); }
    std::string path(const char* name) const { return std::string(dir.data()) + "/" + name; }
    std::string dir = "/tmp/ferrovex-input-test-XXXXXX";
};

using ReadWholeFileTest = TempDir;

TEST_F(ReadWholeFileTest, RefusesAFifoADirectoryAndAnEmptyFileWithoutWaiting) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string empty = path("empty");
    std::fclose(std::fopen(empty.c_str(), "w"));
    struct Case {
        std::string path;
        const char* named;
    };
    for (const Case& c : {Case{fifo, "not a regular file"}, Case{dir.data(), "not a regular file"},
                          Case{empty, "empty"}}) {
        std::string error;
        // Before the fix a FIFO blocked here forever: the test would time out, not fail.
        EXPECT_FALSE(ReadWholeFile(c.path, 1024, error)) << c.path;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
}

using WritePrivateFileTest = TempDir;

// The file is renamed into place: over a device or a FIFO that would put a file where the
// device was (as root, /dev/null became a private file). Those are refused and left as they
// are; a new path and a regular file are written.
TEST_F(WritePrivateFileTest, WritesANewPathOrARegularFileAndNeverReplacesADeviceOrAFifo) {
    const std::uint8_t bytes[] = {1, 2, 3};
    const std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string linkToDevice = path("null-link");
    ASSERT_EQ(symlink("/dev/null", linkToDevice.c_str()), 0);
    struct stat nullBefore {};
    ASSERT_EQ(stat("/dev/null", &nullBefore), 0);
    for (const std::string& refused :
         {std::string("/dev/null"), fifo, linkToDevice, std::string(dir.data())}) {
        std::string error;
        EXPECT_FALSE(WritePrivateFile(refused, bytes, sizeof bytes, error)) << refused;
        EXPECT_NE(error.find(refused), std::string::npos) << error;
        EXPECT_NE(error.find(refused == dir.data() ? "directory" : "not a regular file"),
                  std::string::npos)
            << error;
    }
    struct stat status {};
    ASSERT_EQ(stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_ino, nullBefore.st_ino);
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // Nothing was left beside them either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.data()),
                            std::filesystem::directory_iterator()),
              2);

    const std::string regular = path("regular");
    std::fclose(std::fopen(regular.c_str(), "w"));
    for (const std::string& written : {path("new"), regular}) {
        std::string error;
        EXPECT_TRUE(WritePrivateFile(written, bytes, sizeof bytes, error)) << error;
        ASSERT_EQ(stat(written.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_size, 3);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

using PrivateDirectoryTest = TempDir;

// Each case runs in a child of its own: the directory's signal thread belongs to the process.
TEST_F(PrivateDirectoryTest, GoesAwayWithTheObjectAndWhenTheToolIsKilled) {
    setenv("TMPDIR", dir.data(), 1);
    for (const int signal : {0, SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::array<int, 2> ready{};  // child to parent: the directory's path
        std::array<int, 2> go{};     // parent to child: end now
        ASSERT_EQ(pipe(ready.data()), 0);
        ASSERT_EQ(pipe(go.data()), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            {
                const PrivateDirectory work("ferrovex-test");
                std::filesystem::create_directories(work.path() + "/ferrovex-ggl-1/sub");
                const std::string line = work.path() + "\n";
                (void)!write(ready[1], line.data(), line.size());
                // Wait for the parent to have looked, then end as the case says.
                char byte = 0;
                (void)!read(go[0], &byte, 1);
                if (signal != 0) {
                    for (;;)
                        pause();
                }
            }
            _exit(0);
        }
        std::array<char, 512> buffer{};
        const ssize_t n = read(ready[0], buffer.data(), buffer.size() - 1);
        ASSERT_GT(n, 1);
        const std::string inChild(buffer.data(), static_cast<std::size_t>(n - 1));
        EXPECT_EQ(inChild.rfind(std::string(dir.data()) + "/ferrovex-test-", 0), 0u) << inChild;
        EXPECT_TRUE(std::filesystem::exists(inChild + "/ferrovex-ggl-1/sub"));
        EXPECT_EQ(std::filesystem::status(inChild).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        (void)!write(go[1], "g", 1);
        if (signal != 0) {
            usleep(100 * 1000);  // the child is in pause(), or about to be
            kill(child, signal);
        }
        for (const int fd : {ready[0], ready[1], go[0], go[1]})
            close(fd);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const int expected = signal == 0 ? 0 : 128 + signal;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expected) << status;
        EXPECT_FALSE(std::filesystem::exists(inChild)) << "left behind: " << inChild;
    }
    unsetenv("TMPDIR");
}

// --- names -----------------------------------------------------------------------------------

TEST(IsPrintableText, AcceptsWhatPrintableTextKeepsAsItIs) {
    for (const char* good : {"HomePlugAV", "r\xC3\xA9seau \xE7\xBD\x91", "a b-c_d"})
        EXPECT_TRUE(IsPrintableText(good)) << good;
    for (const char* bad : {"a\tb", "net\x1B[2J", "caf\xE9",
                            "a\xE2\x80\xAE"
                            "b",
                            "a\x7F"})
        EXPECT_FALSE(IsPrintableText(bad)) << bad;
}

}  // namespace
}  // namespace fvx::cli
