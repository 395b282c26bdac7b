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

// An environment whose spawn and report are recorded; pkexec is there unless said otherwise.
struct Recorded {
    std::vector<CommandLine> started;
    std::vector<std::string> reports;
    bool pkexecThere = true;
    bool spawnWorks = true;
    brennick::Environment Environment(bool root) {
        brennick::Environment environment;
        environment.runningAsRoot = root;
        environment.spawn = [this](const CommandLine& command) {
            started.push_back(command);
            return spawnWorks;
        };
        environment.report = [this](const std::string& message) { reports.push_back(message); };
        environment.canRun = [this](const std::string& path) {
            return path == brennick::kPkexec && pkexecThere;
        };
        return environment;
    }
};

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
        Recorded recorded;
        EXPECT_EQ(brennick::Run(ZENTRIVO_PACKAGE, recorded.Environment(c.root)), 0);
        ASSERT_EQ(recorded.started.size(), 1u);
        EXPECT_EQ(recorded.started[0], c.expected);
        EXPECT_TRUE(recorded.reports.empty());
    }
}

// A removal that cannot start is said, not swallowed: the user learns why and what to run.
TEST(BrennickCommand, ReportsARemovalThatCannotStart) {
    struct Case {
        const char* name;
        bool root, pkexecThere, spawnWorks;
        size_t spawns;
        const char* says;
    };
    const Case cases[] = {
        {"no pkexec", false, false, true, 0, "/usr/bin/pkexec"},
        {"spawn fails", false, true, false, 1, "卸载命令无法启动"},
        {"no pkexec needed as root", true, false, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded recorded;
        recorded.pkexecThere = c.pkexecThere;
        recorded.spawnWorks = c.spawnWorks;
        const int status = brennick::Run(ZENTRIVO_PACKAGE, recorded.Environment(c.root));
        EXPECT_EQ(recorded.started.size(), c.spawns);
        if (c.says == nullptr) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(recorded.reports.empty());
            continue;
        }
        EXPECT_EQ(status, 1);
        ASSERT_EQ(recorded.reports.size(), 1u);
        EXPECT_NE(recorded.reports[0].find(c.says), std::string::npos) << recorded.reports[0];
        EXPECT_NE(recorded.reports[0].find("sudo apt-get remove " ZENTRIVO_PACKAGE),
                  std::string::npos);
    }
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

TEST_F(DetachedSpawn, AProgramThatCannotBeExecutedIsNotStarted) {
    EXPECT_FALSE(brennick::SpawnDetached({(dir / "missing").string()}));
}

}  // namespace
