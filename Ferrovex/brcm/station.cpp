/*
 * Fetches parameters, network status and station information from Broadcom-family devices, and
 * converts their rate words. BrcmGetParam discovers the local device and copies a get-parameter
 * confirm into the caller's buffer. ReadNid takes the NID from that buffer, and BrcmNetworkStatus
 * sends the NID in a network-status request, then discovers each listed station to fill a
 * BrcmStationList. Station-information confirms are parsed field by field through FieldReader,
 * whose failure flag stays set once a read runs past the frame.
 */
#include "brcm/station.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "brcm/discovery.h"
#include "link/bytes.h"
#include "link/domain_tables.h"

namespace fvx::brcm {
namespace {

// Each station in a network-status confirm is a 6-byte MAC followed by the TX and RX words.
constexpr std::size_t kNwStatStationBytes = 10;

// Reads confirm fields in order and remembers whether any of them ran past the frame.
class FieldReader {
public:
    explicit FieldReader(Payload payload) : payload_(payload) {}
    bool ok() const { return ok_; }
    std::uint8_t byte() { return fits(1) ? payload_[at_++] : 0; }
    std::uint32_t word() {  // 32 bits, high byte first
        if (!fits(4))
            return 0;
        const std::uint32_t v = ReadBe32(payload_, at_);
        at_ += 4;
        return v;
    }
    void bytes(char* out, std::size_t n) {
        if (!fits(n))
            return;
        std::copy_n(payload_.begin() + static_cast<std::ptrdiff_t>(at_), n, out);
        at_ += n;
    }

private:
    // Once a read has failed, ok_ stays false and every later read returns 0 or copies nothing, so
    // one check of ok() at the end covers every field.
    bool fits(std::size_t n) {
        if (at_ + n > payload_.size())
            ok_ = false;
        return ok_;
    }
    Payload payload_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

bool ParseNwStat(Frame frame, NwStat& out) {
    const Payload p = PayloadOf(frame);
    if (p.size() < 2)
        return false;
    out.first = p[0];
    out.count = std::min<std::uint8_t>(p[1], FERROVEX_MAX_BRCM_STATIONS);
    // The confirm needs two header bytes plus 10 per station, so a count of 3 needs 32 bytes. The
    // count is capped first, so stations beyond the cap are ignored.
    if (p.size() < 2 + out.count * kNwStatStationBytes)
        return false;
    for (std::size_t i = 0; i < out.count; ++i) {
        const std::size_t at = 2 + i * kNwStatStationBytes;
        auto& station = out.stations[i];
        std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(at), 6, station.mac.begin());
        station.txWord = ReadBe16(p, at + 6);
        station.rxWord = ReadBe16(p, at + 8);
    }
    return true;
}

}  // namespace

// The low nibble becomes bits 8-11 and the high byte becomes bits 0-7: word 0x3402 gives 0x200 |
// 0x34 = 0x234, that is 564.
std::uint16_t RateOfWord(std::uint16_t word) {
    return static_cast<std::uint16_t>(((word & 0x0F) << 8) | (word >> 8));
}

std::uint16_t BrcmRateToMbit(std::uint16_t rate) {
    // The division truncates: 100 becomes 1600 / 21 = 76, and 76 converts back to 1596 / 16 = 99.
    return static_cast<std::uint16_t>(rate * 16u / 21u);
}

std::uint16_t MbitToBrcmRate(std::uint16_t mbit) {
    return static_cast<std::uint16_t>(mbit * 21u / 16u);
}

void StoreRate(std::uint8_t* bytes, std::uint16_t rate) {
    // Bits above 11 are dropped: 0x234 is stored as 0x02, 0x34.
    bytes[0] = static_cast<std::uint8_t>((rate >> 8) & 0x0F);
    bytes[1] = static_cast<std::uint8_t>(rate & 0xFF);
}

// Returns 0 for a null buffer or an unanswered request and -1 when discovery finds no local
// device. Otherwise it returns 1 only when byte 1 of the copied payload is nonzero.
int BrcmGetParam(Session& s, unsigned char* buffer, std::uint16_t id) {
    UseHandle use(s);
    if (buffer == nullptr)
        return 0;
    BrcmDevInfo local{};
    if (BrcmDiscovery(s, &local, kLocalMode, nullptr) != 1)
        return -1;
    // Zeroing first means a short confirm leaves the rest of the buffer as zeros.
    std::memset(buffer, 0, FERROVEX_BRCM_PARAM_BUFFER);
    const std::uint8_t body[2] = {static_cast<std::uint8_t>(id),
                                  static_cast<std::uint8_t>(id >> 8)};
    RxBuffer rx;
    std::size_t length = 0;
    // A device without the parameter answers too: its confirm is copied as it stands.
    if (!Exchange(s, MacAt(local.mac), kGetParam, body, true, kGetParamTimeout, rx, length)
             .answered())
        return 0;
    const Payload p = PayloadOf(Frame(rx.data(), length));
    std::copy_n(p.begin(), std::min<std::size_t>(p.size(), FERROVEX_BRCM_PARAM_BUFFER), buffer);
    return buffer[1] != 0 ? 1 : 0;
}

bool ReadNid(Session& s, Nid& nid) {
    std::array<unsigned char, FERROVEX_BRCM_PARAM_BUFFER> buffer;
    if (BrcmGetParam(s, buffer.data(), kParamNid) != 1)
        return false;
    // The 7 NID bytes follow the payload's 4 leading bytes, where ReadQosTable also finds a
    // parameter's values.
    std::copy_n(buffer.begin() + 4, nid.size(), nid.begin());
    return true;
}

bool NetworkStatusExchange(Session& s, const Mac& destination, std::uint8_t query, const Nid& nid,
                           NwStat& out) {
    // The request body is the query byte followed by the 7-byte NID.
    std::array<std::uint8_t, 8> body;
    body[0] = query;
    std::copy(nid.begin(), nid.end(), body.begin() + 1);
    RxBuffer rx;
    std::size_t length = 0;
    return Exchange(s, destination, kNetworkStatus, body, true, kNetworkStatusTimeout, rx, length)
               .confirmed() &&
           ParseNwStat(Frame(rx.data(), length), out);
}

int BrcmNetworkStatus(Session& s, BrcmStationList* out, const unsigned char* query) {
    UseHandle use(s);
    if (out == nullptr)
        return 0;
    std::memset(out, 0, sizeof *out);
    Nid nid;
    if (!ReadNid(s, nid)) {
        std::printf("Get Nid error:%d\n", s.useHandle.load());
        return 0;
    }
    BrcmDevInfo local{};
    if (BrcmDiscovery(s, &local, kLocalMode, nullptr) != 1)
        return 0;
    NwStat table;
    // A null query pointer sends query 0.
    if (!NetworkStatusExchange(s, MacAt(local.mac), query ? *query : 0, nid, table)) {
        std::printf("Get NwStat error:%d\n", s.useHandle.load());
        return 0;
    }
    for (std::size_t i = 0; i < table.count; ++i) {
        const auto& station = table.stations[i];
        BrcmDevInfo found{};
        // A station that discovery does not find is left out, so out->count can end below
        // table.count.
        if (BrcmDiscovery(s, &found, kGivenDeviceMode, station.mac.data()) != 1) {
            std::printf("Get discovery error:%d\n", s.useHandle.load());
            continue;
        }
        BrcmStation& entry = out->stations[out->count++];
        std::copy(station.mac.begin(), station.mac.end(), entry.mac);
        // The words were read high byte first; storing their low byte first gives the
        // device's high byte at 74, as the record keeps rates.
        entry.txRate[0] = static_cast<std::uint8_t>(station.txWord);
        entry.txRate[1] = static_cast<std::uint8_t>(station.txWord >> 8);
        entry.rxRate[0] = static_cast<std::uint8_t>(station.rxWord);
        entry.rxRate[1] = static_cast<std::uint8_t>(station.rxWord >> 8);
        entry.passwordLength = found.passwordLength;
        std::copy_n(found.password, sizeof entry.password, entry.password);
        entry.flag = 1;
    }
    std::printf("%d,%d\n", out->count, out->count);
    return 1;
}

bool ParseStationInfo(Frame frame, BrcmStaInfo& out) {
    if (!IsConfirm(frame, kStationInfo))
        return false;
    FieldReader r(PayloadOf(frame));
    out.payload0 = r.byte();
    out.chipId = r.word();
    for (std::size_t i = 0; i < std::extent_v<decltype(BrcmStaInfo::values)>; ++i)
        out.values[i] = r.word();
    out.entryCount = r.byte();
    // Entries past FERROVEX_MAX_STAINFO_ENTRIES are still read, so the fields after them line up,
    // but they are not stored. The loop stops once a read has failed.
    for (std::size_t j = 0; j < out.entryCount && r.ok(); ++j) {
        const std::uint8_t tag = r.byte();
        const std::uint32_t value = r.word();
        if (j < FERROVEX_MAX_STAINFO_ENTRIES)
            out.entries[j] = {tag, value};
    }
    out.value186 = r.word();
    out.textLength = r.byte();
    r.bytes(out.text, out.textLength);
    out.fwVersion = r.word();
    out.value450 = r.word();
    out.value454 = r.word();
    out.byte458 = r.byte();
    out.byte459 = r.byte();
    // Returns true only when every field, the text included, lay within the frame.
    return r.ok();
}

bool StationInfoExchange(Session& s, const Mac& mac, BrcmStaInfo& out) {
    RxBuffer rx;
    std::size_t length = 0;
    return Exchange(s, mac, kStationInfo, {}, false, kStationInfoTimeout, rx, length).confirmed() &&
           ParseStationInfo(Frame(rx.data(), length), out);
}

std::uint8_t ChipCode(const BrcmStaInfo& info) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
    // The key is bytes 3 and 4 of the record taken as a big-endian 16-bit number; a key not found
    // in kBrcmChipCodes gives 0.
    const auto key = static_cast<std::uint16_t>(bytes[3] * 256 + bytes[4]);
    return LookUp<std::uint8_t>(kBrcmChipCodes, key).value_or(0);
}

}  // namespace fvx::brcm
