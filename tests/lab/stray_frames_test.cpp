// Foreign management traffic on the wire while `ferrovex local`, `family` and `scan` run:
// confirms addressed to another host, confirms from a device nobody asked and confirms with a
// broken header, put on the wire over and over from its far end. The tool prints exactly what
// it prints on a quiet wire.
//   lab stray-qca: default.json (a Qualcomm-family local device, a mixed network)
//   lab stray-brcm: stray-brcm.json (a Broadcom-family local device and its stations, each
//   answering late so that foreign frames arrive inside every wait)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_run.h"
#include "lab_host.h"

namespace fvx::lab {
namespace {

const Mac kOtherHost{0x02, 0x00, 0x00, 0x00, 0x77, 0x01};
const Mac kForeignQca{0x00, 0xB0, 0x52, 0x00, 0x77, 0x77};
const Mac kForeignBrcm{0x00, 0x1F, 0x84, 0x00, 0x77, 0x77};
const Mac kQcaLocal{0x00, 0xB0, 0x52, 0x00, 0x00, 0x10};
const Mac kBrcmLocal{0x00, 0x1F, 0x84, 0x00, 0x01, 0x00};

using Bytes = std::vector<std::uint8_t>;

Bytes Header(const Mac& to, const Mac& from, std::uint16_t ethertype, std::uint8_t mmv,
             std::uint16_t mmtype) {
    Bytes frame(kMinFrame, 0);
    std::copy(to.begin(), to.end(), frame.begin());
    std::copy(from.begin(), from.end(), frame.begin() + 6);
    frame[12] = static_cast<std::uint8_t>(ethertype >> 8);
    frame[13] = static_cast<std::uint8_t>(ethertype);
    frame[14] = mmv;
    frame[15] = static_cast<std::uint8_t>(mmtype);
    frame[16] = static_cast<std::uint8_t>(mmtype >> 8);
    return frame;
}

// A Qualcomm-family confirm, MMV 0 unless said otherwise; oui3 is the OUI's last byte.
Bytes QcaConfirm(const Mac& to, const Mac& from, std::uint16_t mmtype, std::uint8_t mmv = 0,
                 std::uint8_t oui3 = 0x52) {
    Bytes frame = Header(to, from, 0x88E1, mmv, mmtype);
    const std::size_t oui = mmv == 0 ? 17 : 19;
    frame[oui] = 0x00;
    frame[oui + 1] = 0xB0;
    frame[oui + 2] = oui3;
    return frame;
}

Bytes Version(const Mac& to, const Mac& from, std::uint8_t oui3 = 0x52) {
    Bytes frame = QcaConfirm(to, from, 0xA001, 0, oui3);
    frame[21] = 0x20;  // a device-ID with a class
    const std::string text = "FOREIGN-7450";
    std::copy(text.begin(), text.end(), frame.begin() + 23);
    return frame;
}

// A Broadcom-family confirm, MMV 2 unless said otherwise; payload byte 1 is the discovery role
// or the status.
Bytes BrcmConfirm(const Mac& to, const Mac& from, std::uint16_t mmtype, std::uint8_t byte1,
                  std::uint8_t mmv = 2) {
    Bytes frame = Header(to, from, 0x8912, mmv, mmtype);
    frame[19] = 0x00;
    frame[20] = 0x1F;
    frame[21] = 0x84;
    frame[23] = byte1;
    frame.resize(120, 0);
    return frame;
}

// Foreign confirms of every kind the three commands wait for, none of which may count.
std::vector<Bytes> ForeignConfirms() {
    const Mac us = HostMac(0);
    return {
        Version(kOtherHost, kQcaLocal),          // the local device answering another host
        Version(us, kQcaLocal, 0x53),            // a foreign vendor identifier
        QcaConfirm(us, kForeignQca, 0xA039, 1),  // network information from a stranger
        QcaConfirm(kOtherHost, kQcaLocal, 0xA039, 1),
        QcaConfirm(us, kQcaLocal, 0xA039, 2),              // an MMV no vendor message has
        BrcmConfirm(kOtherHost, kForeignBrcm, 0xA071, 1),  // a local role, for another host
        BrcmConfirm(us, kForeignBrcm, 0xA071, 1, 1),       // a local role, MMV 1
        BrcmConfirm(us, kForeignBrcm, 0xA071, 2),          // a remote role, from a stranger
        BrcmConfirm(us, kForeignBrcm, 0xA02D, 0),          // network status from a stranger
        BrcmConfirm(kOtherHost, kBrcmLocal, 0xA02D, 0),
        BrcmConfirm(us, kForeignBrcm, 0xA04D, 0),        // station information from a stranger
        BrcmConfirm(kOtherHost, kBrcmLocal, 0xA05D, 1),  // a parameter for another host
        BrcmConfirm(us, kBrcmLocal, 0xA05D, 1, 1),       // a parameter with MMV 1
    };
}

// Sends the foreign confirms from the far end of wire 0 every 2 ms while it lives.
class Injector {
public:
    Injector() {
        const char* lab = std::getenv("FERROVEX_LAB_NAME");
        if (lab == nullptr)
            return;
        const std::string ns = std::string("fvx-") + lab + "-w0";
        std::vector<std::string> args{"ip",      "netns", "exec",  ns,      FERROVEX_LAB_INJECT,
                                      "--every", "2",     "--for", "60000", "sim0"};
        for (const auto& frame : ForeignConfirms())
            args.push_back(Hex(frame));
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp("ip", argv.data());
            _exit(127);
        }
        usleep(50000);  // the first frames are on the wire before the command starts
    }
    ~Injector() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    Injector(const Injector&) = delete;
    Injector& operator=(const Injector&) = delete;

    // Still sending: it neither failed to start nor stopped on an error.
    bool running() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != 0)
            pid_ = -1;  // ended, and reaped
        return pid_ > 0;
    }

private:
    pid_t pid_ = -1;
};

TEST(StrayFrames, LocalFamilyAndScanPrintWhatTheyPrintOnAQuietWire) {
    for (const char* command : {"local --json", "family", "scan --json"}) {
        const CliRun quiet = RunCli(command);
        ASSERT_EQ(quiet.status, 0) << command << "\n" << quiet.both();
        CliRun noisy;
        {
            Injector injector;
            ASSERT_TRUE(injector.running()) << "the injector did not start";
            noisy = RunCli(command);
            EXPECT_TRUE(injector.running()) << "the injector stopped while " << command << " ran";
        }
        EXPECT_EQ(noisy.status, quiet.status) << command << "\n" << noisy.both();
        EXPECT_EQ(noisy.out, quiet.out) << command;
    }
}

}  // namespace
}  // namespace fvx::lab
