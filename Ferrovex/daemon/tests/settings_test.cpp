// Settings from the command line and the configuration file, and the guard on credentials.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "daemon/settings.h"

namespace fvx::daemon {
namespace {

TEST(Settings, CommandLineValues) {
    struct Case {
        const char* what;
        const char* text;
        bool ok;
    };
    const Case listens[] = {{"listen", "127.0.0.1:9100", true}, {"listen", "[::1]:80", true},
                            {"listen", "0.0.0.0:0", false},     {"listen", "localhost", false},
                            {"listen", ":9100", false},         {"listen", "host:99999", false}};
    for (const auto& c : listens) {
        Settings s;
        EXPECT_EQ(ParseListen(c.text, s).empty(), c.ok) << c.text;
    }
    Settings s;
    ASSERT_EQ(ParseListen("[::1]:8080", s), "");
    EXPECT_EQ(s.listenHost, "::1");
    EXPECT_EQ(s.listenPort, 8080);

    for (const char* bad : {"0", "-1", "1.5", "", "86401", "ten"})
        EXPECT_NE(ParseInterval(bad, s), "") << bad;
    ASSERT_EQ(ParseInterval("1", s), "");
    EXPECT_EQ(s.intervalSeconds, 1);
}

TEST(Settings, InterfaceAndForgetTime) {
    Settings s;
    for (const char* good : {"eth0", "enp3s0", "plc0", "br-lan.10", "a234567890abcde"}) {
        EXPECT_EQ(ParseInterface(good, s), "") << good;
        EXPECT_EQ(s.interfaceName, good);
    }
    for (const char* bad : {"", "a234567890abcdef", "../eth0", "eth 0", "eth0\n", ".", "eth\x01"})
        EXPECT_NE(ParseInterface(bad, s), "") << bad;
    EXPECT_EQ(s.forgetAfterSeconds, 86400) << "a day by default";
    for (const char* bad : {"0", "-5", "1h", "31622401"})
        EXPECT_NE(ParseForgetAfter(bad, s), "") << bad;
    ASSERT_EQ(ParseForgetAfter("600", s), "");
    EXPECT_EQ(s.forgetAfterSeconds, 600);
}

TEST(Settings, MqttUrls) {
    const struct {
        const char* url;
        const char* host;  // nullptr: refused
        int port;
    } cases[] = {
        {"mqtt://broker.lan", "broker.lan", 1883},
        {"mqtt://127.0.0.1:1884/", "127.0.0.1", 1884},
        {"mqtt://[::1]:1885", "::1", 1885},
        {"mqtt://[::1]", "::1", 1883},
        {"mqtts://broker", nullptr, 0},
        {"broker:1883", nullptr, 0},
        {"mqtt://user:secret@broker", nullptr, 0},
        {"mqtt://broker/topic", nullptr, 0},
        {"mqtt://", nullptr, 0},
    };
    for (const auto& c : cases) {
        Settings s;
        const std::string error = ParseMqttUrl(c.url, s);
        if (c.host == nullptr) {
            EXPECT_NE(error, "") << c.url;
            EXPECT_EQ(error.find("secret"), std::string::npos) << "a refusal repeats the password";
            continue;
        }
        ASSERT_EQ(error, "") << c.url;
        EXPECT_EQ(s.mqtt->host, c.host) << c.url;
        EXPECT_EQ(s.mqtt->port, c.port) << c.url;
    }
}

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/ferrovexd-conf-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    void write(const std::string& text, mode_t mode) {
        std::ofstream(path_) << text;
        chmod(path_.c_str(), mode);
    }

    std::string path_;
};

TEST_F(ConfigFile, ReadsEveryKeyAndTheCommandLineStillOverrides) {
    write(
        "# the service\nlisten = 0.0.0.0:9200\ninterval=5\n mqtt = mqtt://broker:1884 # lan\n"
        "topic_prefix = house\ndiscovery_prefix = ha\nlink_map = off\n",
        0644);
    Settings s;
    ASSERT_TRUE(s.readLinkMap) << "the link map is read by default";
    ASSERT_EQ(ReadConfigFile(path_, true, s), "");
    EXPECT_FALSE(s.readLinkMap);
    EXPECT_EQ(s.listenHost, "0.0.0.0");
    EXPECT_EQ(s.listenPort, 9200);
    EXPECT_EQ(s.intervalSeconds, 5);
    ASSERT_TRUE(s.mqtt);
    EXPECT_EQ(s.mqtt->host, "broker");
    EXPECT_EQ(s.mqtt->port, 1884);
    EXPECT_EQ(s.mqtt->topicPrefix, "house");
    EXPECT_EQ(s.mqtt->discoveryPrefix, "ha");
    ASSERT_EQ(ParseMqttUrl("mqtt://other", s), "");
    EXPECT_EQ(s.mqtt->host, "other");
    EXPECT_EQ(s.mqtt->topicPrefix, "house")
        << "an override of the broker keeps the file's prefixes";
}

TEST_F(ConfigFile, CredentialsOnlyFromAFileNoOneElseMayRead) {
    const std::string text = "mqtt = mqtt://broker\nmqtt_username = fvx\nmqtt_password = s3cret\n";
    for (const mode_t mode : {0644, 0640, 0604}) {
        write(text, mode);
        Settings s;
        const std::string error = ReadConfigFile(path_, true, s);
        EXPECT_NE(error.find("chmod 600"), std::string::npos) << std::oct << mode << ": " << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos);
        EXPECT_FALSE(s.mqtt) << "a refused file changes nothing";
    }
    write(text, 0600);
    Settings s;
    ASSERT_EQ(ReadConfigFile(path_, true, s), "");
    EXPECT_EQ(s.mqtt->username, "fvx");
    EXPECT_EQ(s.mqtt->password, "s3cret");
}

TEST_F(ConfigFile, BadFilesAreRefusedAndOnlyANamedFileMustExist) {
    for (const char* text :
         {"colour = blue\n", "listen 127.0.0.1:1\n", "interval = soon\n", "link_map = no\n"}) {
        write(text, 0600);
        Settings s;
        EXPECT_NE(ReadConfigFile(path_, true, s), "") << text;
    }
    Settings s;
    EXPECT_EQ(ReadConfigFile("/nonexistent/ferrovexd.conf", false, s), "");
    EXPECT_NE(ReadConfigFile("/nonexistent/ferrovexd.conf", true, s), "");
}

// Only a small regular file is a settings file: the others are refused at once, with the
// reason, and a missing default file is no excuse to take one of them for "no settings".
TEST_F(ConfigFile, OnlyASmallRegularFileIsRead) {
    const std::string fifo = path_ + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = path_ + ".sparse";
    { std::ofstream file(sparse); }
    ASSERT_EQ(truncate(sparse.c_str(), 4LL << 30), 0);
    const std::string longer = path_ + ".long";
    std::ofstream(longer) << std::string(kMaxConfigBytes, '#') << "\n";
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {fifo, "not a regular file"},
        {"/tmp", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {sparse, "4294967296 bytes long"},
        {longer, "bytes long"},
    };
    for (const auto& c : cases) {
        for (const bool required : {true, false}) {
            SCOPED_TRACE(c.path + (required ? " named" : " default"));
            Settings s;
            const auto start = std::chrono::steady_clock::now();
            const std::string error = ReadConfigFile(c.path, required, s);
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
                << "it waited on the file";
        }
    }
    std::remove(fifo.c_str());
    std::remove(sparse.c_str());
    std::remove(longer.c_str());

    // An empty file holds no settings, as a file of comments does.
    write("", 0600);
    Settings s;
    EXPECT_EQ(ReadConfigFile(path_, true, s), "");
    EXPECT_EQ(s.listenPort, 9612);
    EXPECT_FALSE(s.mqtt);
}

TEST_F(ConfigFile, InterfaceAndForgetTimeAreKeysToo) {
    write("interface = plc0\nforget_after = 3600\n", 0644);
    Settings s;
    ASSERT_EQ(ReadConfigFile(path_, true, s), "");
    EXPECT_EQ(s.interfaceName, "plc0");
    EXPECT_EQ(s.forgetAfterSeconds, 3600);
    write("interface = ../../etc\n", 0644);
    EXPECT_NE(ReadConfigFile(path_, true, s), "");
}

}  // namespace
}  // namespace fvx::daemon
