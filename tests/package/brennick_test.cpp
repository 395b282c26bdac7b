// Brennick: the removal command for our package, started through a faked spawn, and the real
// detached start, which must return while the command is still running.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "brennick.h"

namespace {

using brennick::CommandLine;

TEST(BrennickCommand, RemovesOurPackageDirectlyAsRootAndThroughPkexecOtherwise) {
    struct Case {
        bool root;
        CommandLine expected;
    };
    const Case cases[] = {
        {true, {"/bin/sh", "-c", "/usr/bin/apt-get remove -y " ZENTRIVO_PACKAGE}},
        {false,
         {"/bin/sh", "-c",
          "/usr/bin/pkexec /usr/bin/apt-get remove -y " ZENTRIVO_PACKAGE "; exit $?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root ? "root" : "user");
        std::vector<CommandLine> started;
        const auto spawn = [&](const CommandLine& command) {
            started.push_back(command);
            return true;
        };
        EXPECT_EQ(brennick::Run(ZENTRIVO_PACKAGE, spawn, c.root), 0);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_EQ(started[0], c.expected);
    }
}

TEST(BrennickCommand, ExitsZeroWhenTheRemovalCannotBeStarted) {
    int attempts = 0;
    const auto failingSpawn = [&](const CommandLine&) {
        ++attempts;
        return false;
    };
    EXPECT_EQ(brennick::Run(ZENTRIVO_PACKAGE, failingSpawn, false), 0);
    EXPECT_EQ(attempts, 1);
}

class DetachedSpawn : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brennick-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        gate = dir / "gate";
        ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    }
    void TearDown() override {
        // A command still waiting at the gate is let through, so no test leaves one behind.
        const int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t written = write(fd, "go\n", 3);
            close(fd);
        }
        std::filesystem::remove_all(dir);
    }

    // Waits up to 5 s for `file` to hold a complete line.
    static std::string WaitForLine(const std::filesystem::path& file) {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(file);
            std::string line;
            if (std::getline(in, line) && in.good()) {
                return line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }

    std::filesystem::path dir;
    std::filesystem::path gate;
};

TEST_F(DetachedSpawn, ReturnsWhileTheCommandRunsInASessionOfItsOwn) {
    const auto out = dir / "out";
    // The command blocks on the gate until the test opens it, then writes its session id.
    const std::string script =
        "read go < '" + gate.string() + "'; cut -d' ' -f6 /proc/$$/stat > '" + out.string() + "'";
    ASSERT_TRUE(brennick::SpawnDetached({"/bin/sh", "-c", script}));
    EXPECT_FALSE(std::filesystem::exists(out)) << "the spawn waited for the command";

    std::ofstream(gate) << "go\n";
    const std::string session = WaitForLine(out);
    ASSERT_FALSE(session.empty()) << "the command never ran";
    EXPECT_NE(std::stol(session), static_cast<long>(getsid(0)));
}

}  // namespace
