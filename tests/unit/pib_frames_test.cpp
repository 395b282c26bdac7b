// The key, reset and parameter-block messages: request layouts and what a confirm must carry.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"
#include "pib_fixture.h"
#include "qca/key_frames.h"
#include "qca/pib_frames.h"
#include "qca/pib_layout.h"

namespace fvx::test {
namespace {

// The host's address; Confirm starts every canned frame with these same six bytes, so each confirm
// is addressed to it.
const Mac kHost{0x02, 0, 0, 0, 0, 1};

// Builds a zero-filled confirm of length bytes (64 by default) behind a fixed 20-byte header whose
// bytes 15 and 16 carry mmtype, low byte first; because everything from byte 20 on is zero, the
// status at 20 reads 0 unless a test sets it.
std::vector<std::uint8_t> Confirm(std::uint16_t mmtype, std::size_t length = 64) {
    std::vector<std::uint8_t> f(length, 0);
    const std::uint8_t header[20] = {0x02,
                                     0,
                                     0,
                                     0,
                                     0,
                                     1,
                                     0x00,
                                     0xB0,
                                     0x52,
                                     0,
                                     0,
                                     0x10,
                                     0x88,
                                     0xE1,
                                     0x00,
                                     static_cast<std::uint8_t>(mmtype),
                                     static_cast<std::uint8_t>(mmtype >> 8),
                                     0x00,
                                     0xB0,
                                     0x52};
    std::copy(header, header + 20, f.begin());
    return f;
}

// The short request is 64 bytes: type 0xA050 at 15 and 16, key select 1 at 20, the 16-byte NMK at
// 21 to 36, PEKS at 37 (expected 0 for kPeksDak), the 6-byte RDA at 38 to 43 and the 16-byte DAK
// at 44 to 59.
TEST(SetKeyRequest, LaysOutKeySelectNmkPeksRdaAndDak) {
    qca::SetKeyRequest r;
    r.destination = kLocalMac;
    r.nmk.fill(0xA1);
    r.peks = qca::kPeksDak;
    r.rda = qca::kBroadcast;
    r.dak.fill(0xD2);
    TxBuffer b;
    // Filling with 0xEE first lets the last check prove that the builder zeroes every byte from 60
    // to the buffer's end, not only up to 64.
    b.fill(0xEE);
    ASSERT_EQ(qca::BuildSetKeyRequest(kHost, r, b), 64u);
    EXPECT_EQ(b[15], 0x50);
    EXPECT_EQ(b[16], 0xA0);
    EXPECT_EQ(b[20], 1);
    EXPECT_TRUE(std::all_of(&b[21], &b[37], [](auto x) { return x == 0xA1; }));
    EXPECT_EQ(b[37], 0);
    EXPECT_TRUE(std::all_of(&b[38], &b[44], [](auto x) { return x == 0xFF; }));
    EXPECT_TRUE(std::all_of(&b[44], &b[60], [](auto x) { return x == 0xD2; }));
    EXPECT_TRUE(std::all_of(&b[60], b.end(), [](auto x) { return x == 0; }));
    r.longForm = true;
    EXPECT_EQ(qca::BuildSetKeyRequest(kHost, r, b), 1448u);

    // The factory-default request has type low byte 0x7C, and its last argument chooses 64 or 1448
    // bytes as longForm does for the key request.
    EXPECT_EQ(qca::BuildFacDefaultRequest(kLocalMac, kHost, b, false), 64u);
    EXPECT_EQ(b[15], 0x7C);
    EXPECT_EQ(qca::BuildFacDefaultRequest(kLocalMac, kHost, b, true), 1448u);
}

// A confirm of the expected type 0xA051 costs a 1000 ms pause on the host clock whatever its
// status, and only status 0 returns true; the reset confirm type and the request type itself are
// refused at once with no pause.
TEST(SetKeyConfirm, EveryAcceptedConfirmPausesASecondAndOnlyStatusZeroSucceeds) {
    Host host({});
    struct Case {
        std::uint16_t type;
        std::uint8_t status;
        bool ok;
        std::uint32_t pause;
    };
    for (const Case c : {Case{0xA051, 0, true, 1000}, Case{0xA051, 1, false, 1000},
                         Case{0xA07D, 0, false, 0}, Case{0xA050, 0, false, 0}}) {
        auto f = Confirm(c.type);
        f[20] = c.status;
        const auto start = host.clock.tickMs();
        EXPECT_EQ(qca::CheckSetKeyConfirm(host.session, f), c.ok) << std::hex << c.type;
        EXPECT_EQ(host.elapsedSince(start), c.pause) << std::hex << c.type;
    }
    // The factory-default confirm, type 0xA07D, passes with status 0 and fails with status 3.
    auto reset = Confirm(0xA07D);
    EXPECT_TRUE(qca::CheckFacDefaultConfirm(reset));
    reset[20] = 3;
    EXPECT_FALSE(qca::CheckFacDefaultConfirm(reset));
}

// A read confirm is accepted only with status 0, an offset echo equal to the requested 0x800, a
// stated count from 1 up to the 1024 asked for, and at least that many bytes after the data start;
// for example, 36 + 1000 bytes cannot carry 1024.
TEST(ReadConfirms, TrustNoByteCountBeyondWhatWasAskedAndWhatTheFrameCarries) {
    struct Case {
        const char* what;
        std::uint16_t stated;
        std::uint32_t echo;
        std::uint8_t status;
        std::size_t frameLength;
        bool ok;
    };
    const Case cases[] = {
        {"whole chunk", 1024, 0x800, 0, 36 + 1024, true},
        {"short chunk", 16, 0x800, 0, 64, true},
        {"more than asked", 1025, 0x800, 0, 36 + 1025, false},
        {"more than the frame carries", 1024, 0x800, 0, 36 + 1000, false},
        {"nothing", 0, 0x800, 0, 64, false},
        {"offset echo", 1024, 0x400, 0, 36 + 1024, false},
        {"status", 1024, 0x800, 1, 36 + 1024, false},
    };
    for (const Case& c : cases) {
        auto f = Confirm(0xA025, c.frameLength);
        f[20] = c.status;
        // The stated count goes at 26 and 27, low byte first, and the echoed offset at 28 to 31.
        f[26] = static_cast<std::uint8_t>(c.stated);
        f[27] = static_cast<std::uint8_t>(c.stated >> 8);
        PutLe32At(f, 28, c.echo);
        const auto chunk = qca::ParseRdModConfirm(f, 0x800, 1024);
        EXPECT_EQ(chunk.has_value(), c.ok) << c.what;
        if (chunk) {
            // The chunk points into the frame at 36 rather than holding a copy, so the frame must
            // outlive it.
            EXPECT_EQ(chunk->data.data(), f.data() + 36) << c.what;
        }

        // The same table over the module-operation read, data at 47.
        auto m = Confirm(0xA0B1, c.frameLength + 11);
        m[20] = c.status;
        // The module-operation confirm carries the same count at 41 and 42 and the echo at 43 to
        // 46, 15 bytes later than in VS_RD_MOD, and its data starts 11 bytes later.
        m[41] = f[26];
        m[42] = f[27];
        PutLe32At(m, 43, c.echo);
        EXPECT_EQ(qca::ParseModOpReadConfirm(m, 0x800, 1024).has_value(), c.ok) << c.what;
    }
    auto wrongCode = Confirm(0xA0B1, 1100);
    // Operation code 0x11 at 29 is enough to refuse a confirm whose count of 16, offset echo and
    // 1100-byte length would otherwise pass.
    wrongCode[29] = 0x11;
    wrongCode[41] = 16;
    PutLe32At(wrongCode, 43, 0x800);
    EXPECT_FALSE(qca::ParseModOpReadConfirm(wrongCode, 0x800, 1024));
}

TEST(ModuleOperation, StartDeclaresEachModuleAndCommitNeedsEveryModuleStatus) {
    TxBuffer b;
    const std::vector<std::uint8_t> pib(9072, 0x11);
    const qca::ModuleDeclaration modules[] = {{qca::kModuleIdPib, 9072, qca::WordChecksum(pib)},
                                              {qca::kModuleIdFirmware, 0, qca::WordChecksum({})}};
    // The start request is 1448 bytes: one operation at 24, code 0x0010 at 25 and 26, data length
    // 133 at 27 and 28, the transaction id at 33, the module count at 37, then one record per
    // module 12 bytes apart, each with its id first and its length 4 bytes later.
    ASSERT_EQ(qca::BuildModOpStartRequest(kLocalMac, kHost, b, 0xBEEF, modules), 1448u);
    const std::vector<std::uint8_t> frame(b.begin(), b.end());
    EXPECT_EQ(frame[24], 1);                        // one operation
    EXPECT_EQ(frame[25] | frame[26] << 8, 0x0010);  // start
    EXPECT_EQ(frame[27] | frame[28] << 8, 133);     // its data length
    EXPECT_EQ(Le32At(frame, 33), 0xBEEFu);          // transaction id
    EXPECT_EQ(frame[37], 2);                        // module count
    EXPECT_EQ(frame[38] | frame[39] << 8, 0x7002);
    EXPECT_EQ(Le32At(frame, 42), 9072u);
    EXPECT_EQ(frame[50] | frame[51] << 8, 0x7001);
    EXPECT_EQ(Le32At(frame, 54), 0u);
    EXPECT_EQ(Le32At(frame, 58), 0xFFFFFFFFu);  // the empty firmware's checksum

    // The commit confirm has code 0x12 at 29, the transaction id at 37 and the module count at 45;
    // it passes only when both id and count equal what was asked for and no module status is set.
    auto commit = Confirm(0xA0B1, 60);
    commit[29] = 0x12;
    PutLe32At(commit, 37, 0xBEEF);
    commit[45] = 2;
    EXPECT_TRUE(qca::CheckModOpCommitConfirm(commit, 0xBEEF, 2));
    EXPECT_FALSE(qca::CheckModOpCommitConfirm(commit, 0xBEEF, 1));  // the module count
    EXPECT_FALSE(qca::CheckModOpCommitConfirm(commit, 0xBEEE, 2));
    commit[50] = 1;  // the second module's status
    EXPECT_FALSE(qca::CheckModOpCommitConfirm(commit, 0xBEEF, 2));
}

}  // namespace
}  // namespace fvx::test
