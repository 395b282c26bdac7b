// The firmware archive reader and the file transfer of a Broadcom-family upgrade.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "brcm/archive.h"
#include "brcm/upgrade.h"
#include "brcm_archive.h"
#include "fixture.h"

namespace fvx::test {
namespace {

using testing::HasSubstr;

// Six entries go in: a directory, two regular files, then a symbolic link, a hard link and a FIFO.
// Extract must list all six in archive order. Only the directory and the two files are created on
// disk. Each of the other three gets an "Ignoring" line on stdout.
TEST(UnpackedArchive, UnpacksFilesAndDirectoriesAndPassesOverLinksAndFifos) {
    ScratchDir scratch;
    TarBuilder tar;
    tar.add("fw/", {}, '5')
        .add("fw/a_bin_upgrade", "microcode!")
        .add("fw/b_fw_upgrade", std::string(700, 'f'))
        .add("link", "", '2')
        .add("hard", "", '1')
        .add("pipe", "", '6');
    // The archive is written at the scratch root, outside its tmp child, so the archive file
    // itself never counts in leftovers().
    const auto path = scratch.write("a.ggl", tar.bytes());
    testing::internal::CaptureStdout();
    auto archive = brcm::UnpackedArchive::Extract(path.c_str());
    // Capture ends before the ASSERT below, so a failed Extract cannot leave stdout captured for
    // later tests.
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(archive);
    EXPECT_THAT(printed, HasSubstr(" Ignoring symlink link\n"));
    EXPECT_THAT(printed, HasSubstr(" Ignoring hardlink hard\n"));
    EXPECT_THAT(printed, HasSubstr(" Ignoring FIFO pipe\n"));

    const auto& entries = archive->entries();
    // Ignored entries still take a slot, so indices 3 to 5 follow the archive order of link, hard,
    // pipe.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].kind, brcm::EntryKind::kDirectory);
    EXPECT_EQ(entries[2].name, "fw/b_fw_upgrade");
    EXPECT_TRUE(entries[2].written);
    EXPECT_EQ(ReadFile(archive->pathOf(entries[1])), "microcode!");
    // 700 bytes of data span two 512-byte blocks in the archive (700 rounds up to 1024). This
    // checks that the size field, not the padding, sets the length of the written file.
    EXPECT_EQ(std::filesystem::file_size(archive->pathOf(entries[2])), 700u);
    for (std::size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(entries[i].kind, brcm::EntryKind::kIgnored);
        // symlink_status is used so that a symbolic link would be found even if its target were
        // missing; plain exists would follow the link.
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::symlink_status(archive->pathOf(entries[i]))));
    }
    // The archive is unpacked in a directory of its own below TMPDIR, gone with the object.
    EXPECT_EQ(archive->directory().parent_path(), scratch.path() / "tmp");
    // Destroying the object is what removes its unpacking directory, so leftovers() must count
    // zero entries under tmp afterwards.
    archive.reset();
    EXPECT_EQ(scratch.leftovers(), 0u);
}

// Twelve 10-byte regular files. All twelve must be listed in order, and the last keeps its full
// name "f11".
TEST(UnpackedArchive, HandlesMoreEntriesThanTheOldNameTable) {
    ScratchDir scratch;
    TarBuilder tar;
    for (int i = 0; i < 12; ++i)
        tar.file("f" + std::to_string(i), 10);
    const auto path = scratch.write("many.ggl", tar.bytes());
    const auto archive = brcm::UnpackedArchive::Extract(path.c_str());
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->entries().size(), 12u);
    EXPECT_EQ(archive->entries()[11].name, "f11");
}

// what labels a failing case, bytes builds the archive, and message is a substring Extract must
// print.
struct BadArchive {
    const char* what;
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* message;
};

TEST(UnpackedArchive, RefusesBadArchivesAndLeavesNothingBehind) {
    const auto offByOne = [] {
        auto bytes = TarBuilder().file("a_fw_upgrade", 10).bytes();
        // TarBuilder writes the checksum as six octal digits at offsets 148 to 153. Adding one to
        // the character at 153 changes the last digit, so the stored sum no longer matches the
        // header.
        bytes[148 + 5] = static_cast<std::uint8_t>(bytes[148 + 5] + 1);  // checksum field
        return bytes;
    };
    const auto truncatedHeader = [] {
        auto bytes = TarBuilder().file("a", 10).bytes();
        // File "a" takes 1024 bytes (header plus one padded data block). Keeping 100 more cuts
        // into the first end-of-archive block, so the next header read gets 100 of its 512 bytes.
        bytes.resize(512 + 512 + 100);
        return bytes;
    };
    const auto truncatedData = [] {
        auto bytes = TarBuilder().file("a", 10).file("b", 2000).bytes();
        // "a" ends at 1024 and b's header at 1536. b's 2000 data bytes need four blocks, but only
        // 1000 remain, so the first data block reads whole and the second gets 1000 − 512 = 488
        // bytes.
        bytes.resize(2 * 512 + 512 + 1000);
        return bytes;
    };
    const std::vector<BadArchive> cases{
        {"a text file", [] { return std::vector<std::uint8_t>(600, 'z'); }, "Checksum failure\n"},
        {"an empty file", [] { return std::vector<std::uint8_t>{}; }, "expected 512, got 0\n"},
        {"a checksum off by one", offByOne, "Checksum failure\n"},
        {"the end inside a header", truncatedHeader, "expected 512, got 100\n"},
        {"the end inside data", truncatedData, "Expected 512, got 488\n"},
        {"a name climbing out",
         [] { return TarBuilder().file("x", 1).file("../../escaped", 5).bytes(); },
         "Refusing entry '../../escaped'"},
        {"a name climbing out of a directory",
         [] { return TarBuilder().file("fw/../../escaped", 5).bytes(); }, "Refusing entry"},
        {"an absolute name", [] { return TarBuilder().file("/tmp/escaped", 5).bytes(); },
         "Refusing entry '/tmp/escaped'"},
        {"a directory climbing out",
         [] { return TarBuilder().add("../escaped/", {}, '5').bytes(); }, "Refusing entry"},
    };
    // Each case gets its own ScratchDir, so leftovers() sees only what that one Extract left
    // behind.
    for (const auto& c : cases) {
        ScratchDir scratch;
        const auto path = scratch.write("bad.ggl", c.bytes());
        testing::internal::CaptureStdout();
        EXPECT_FALSE(brcm::UnpackedArchive::Extract(path.c_str())) << c.what;
        EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr(c.message)) << c.what;
        EXPECT_EQ(scratch.leftovers(), 0u) << c.what;
        // The unpacking directory sits below scratch/tmp. A name climbing two levels from it would
        // land at the scratch root, and the absolute name at /tmp/escaped, so both places are
        // checked.
        EXPECT_FALSE(std::filesystem::exists(scratch.path() / "escaped")) << c.what;
        EXPECT_FALSE(std::filesystem::exists("/tmp/escaped")) << c.what;
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(brcm::UnpackedArchive::Extract("/nonexistent/archive.ggl"));
    // A missing file fails before any unpacking, and the whole printed line is matched exactly.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open /nonexistent/archive.ggl\n");
}

// A run killed with -9 leaves its unpacked firmware behind; the next run removes what a
// process that is gone left, and nothing of a process still running, of another prefix, or
// reached through a link.
TEST(StaleDirectories, OnlyThoseOfAProcessThatIsGoneAreRemoved) {
    ScratchDir scratch;
    // The child exits at once and is reaped before the directories are made, so its pid stamps a
    // directory of a process that no longer runs.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // its id now names no process
    const auto tmp = scratch.path() / "tmp";
    const auto make = [&](const std::string& name) {
        // A file under "unpacked" makes removal of the whole tree visible, not just of an empty
        // directory.
        std::filesystem::create_directories(tmp / name / "unpacked");
        std::ofstream(tmp / name / "unpacked" / "fw.bin") << "firmware";
        return tmp / name;
    };
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(::getpid());
    // Names are prefix, pid, then a six-character suffix. Of the directories below, only this one
    // has the right prefix, a dead pid and is a real directory.
    const auto gone = make("ferrovex-upgrade-" + dead + "-a1B2c3");
    const auto running = make("ferrovex-upgrade-" + alive + "-d4E5f6");
    const auto other = make("ferrovex-other-" + dead + "-g7H8i9");
    const auto fresh = make("ferrovex-upgrade-x1Y2z3");  // unstamped, from before: kept a day
    const auto target = make("kept-target");
    // This link carries a dead pid and the right prefix, yet the directory it points to must keep
    // its contents.
    std::filesystem::create_directory_symlink(target,
                                              tmp / ("ferrovex-upgrade-" + dead + "-j0K1l2"));

    // Expected survivors: the live process's directory, the one with another prefix, the unstamped
    // one younger than a day, and the link's target.
    brcm::RemoveStaleDirectories("ferrovex-upgrade");
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(running / "unpacked" / "fw.bin"));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(target / "unpacked" / "fw.bin"));

    // A day later the unstamped one is stale too.
    const auto dayAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(25);
    // Backdating by 25 hours puts the unstamped directory past one day, so the second sweep
    // removes it.
    std::filesystem::last_write_time(fresh, dayAgo);
    brcm::RemoveStaleDirectories("ferrovex-upgrade");
    EXPECT_FALSE(std::filesystem::exists(fresh));

    // A directory the library makes carries its own process's id.
    const auto made = brcm::MakeStampedDirectory("ferrovex-upgrade");
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.parent_path(), tmp);
    // rfind from position 0 can only match at the start, so this checks that the name begins with
    // the prefix and this process's own pid.
    EXPECT_EQ(made.filename().string().rfind("ferrovex-upgrade-" + alive + "-", 0), 0u);
    brcm::RemoveStaleDirectories("ferrovex-upgrade");
    // The new directory carries a live pid, so a sweep right after making it keeps it.
    EXPECT_TRUE(std::filesystem::exists(made));
}

// "paramconfig_fw_upgrade" yields 1, not 0, so the paramconfig match wins over fw_upgrade.
// Matching is case-sensitive, as "FW_UPGRADE" yields none. "x_tr069slave_fw_upgrade" yields none
// even though it contains fw_upgrade.
TEST(ClassifyEntry, FirstMatchingNameDecidesTheTransferType) {
    const std::vector<std::pair<const char*, std::optional<int>>> cases{
        {"x_fw_upgrade.bin", 0},
        {"paramconfig.cfg", 1},
        {"fw/a_bin_upgrade", 3},
        {"paramconfig_fw_upgrade", 1},
        {"my_tr069cfg", 8},
        {"my_tr069bcfg", 10},
        {"sorol_tr069slave_no_diag_fw_upgrade", 7},
        {"sorol_tr069slave_xtra_diag", 7},
        {"x_tr069slave_fw_upgrade", std::nullopt},
        {"readme", std::nullopt},
        {"FW_UPGRADE", std::nullopt},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(brcm::ClassifyEntry(name), type) << name;
    EXPECT_STREQ(brcm::TransferName(3), "microcode");
    EXPECT_STREQ(brcm::TransferName(13), "nullbinimage");
    // Types 0 to 13 carry names here; 14 yields null.
    EXPECT_EQ(brcm::TransferName(14), nullptr);
}

}  // namespace
}  // namespace fvx::test
