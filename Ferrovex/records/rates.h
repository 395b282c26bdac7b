// The PHY rates of the network-status records, read one way for every front end.
//
// A rate is shown two ways: coded (what the line carries after forward error correction, in
// Mbit/s) and uncoded (21/16 of it). Each record holds one number per direction, and which of
// the two forms that number is the wire's own depends on the local device's family:
//  - a Qualcomm-family local device reports coded Mbit/s: a DeviceInfo rate is the wire's
//    number, and a BrcmStation word is the library's T * 21 / 16 (rounded down) made from it;
//  - a Broadcom-family local device reports rate words (uncoded, in units of 16/21 Mbit/s): a
//    BrcmStation word is the wire's, and a DeviceInfo rate is the library's W * 16 / 21
//    (rounded down) made from it.
// Both forms are derived from the wire's number; a converted number is first taken back to it
// (the library's conversion loses nothing that the inverse cannot restore, except that two
// words may share one coded rate: the smaller is taken), so every front end shows the same
// numbers as a client that reads the wire.
#pragma once

#include <cstdint>

#include "ferrovex.h"

namespace fvx::records {

// One direction's rate in Mbit/s.
struct Rate {
    int coded = 0;
    int uncoded = 0;
    bool operator==(const Rate&) const = default;
};

// The 12-bit value of a BrcmStation rate (bytes 74-75 or 76-77): high byte first, the high
// nibble of the first byte ignored.
inline int BrcmRateWord(const unsigned char bytes[2]) {
    return ((bytes[0] & 0x0F) << 8) | bytes[1];
}

// From the wire's number, in either form.
inline Rate FromCoded(int coded) {
    return {coded, coded * 21 / 16};
}
inline Rate FromUncoded(int word) {
    return {word * 16 / 21, word};
}

// The local device's family is the header's FERROVEX_FAMILY_*: a Qualcomm-family local device,
// or else a Broadcom-family one.

// A Broadcom-family station's rate word in its record.
inline Rate StationRate(const unsigned char word[2], int localFamily) {
    const int w = BrcmRateWord(word);
    if (localFamily != FERROVEX_FAMILY_QCA)
        return FromUncoded(w);
    // w = T * 21 / 16 rounded down, so T is the one whole number in [w * 16/21, (w+1) * 16/21).
    return FromCoded((w * 16 + 20) / 21);
}

// A Qualcomm-family station's rate in its DeviceInfo.
inline Rate StationRate(std::uint16_t mbit, int localFamily) {
    if (localFamily == FERROVEX_FAMILY_QCA)
        return FromCoded(mbit);
    // mbit = W * 16 / 21 rounded down: the smallest word that gives it.
    return FromUncoded((mbit * 21 + 15) / 16);
}

inline Rate TxRate(const BrcmStation& s, int localFamily) {
    return StationRate(s.txRate, localFamily);
}
inline Rate RxRate(const BrcmStation& s, int localFamily) {
    return StationRate(s.rxRate, localFamily);
}
inline Rate TxRate(const DeviceInfo& d, int localFamily) {
    return StationRate(d.txRate, localFamily);
}
inline Rate RxRate(const DeviceInfo& d, int localFamily) {
    return StationRate(d.rxRate, localFamily);
}

}  // namespace fvx::records
