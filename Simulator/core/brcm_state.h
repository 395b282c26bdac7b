// What a Broadcom-family device holds beyond its keys and reboot window: its parameters, its
// quality-of-service table, its firmware version and the files of a transfer under way.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/bytes.h"

namespace plcsim::brcm {

// One file of a transfer: the name it was announced under and its blocks so far.
struct Upload {
    std::string name;
    Bytes data;
    std::uint16_t lastBlock = 0;  // the last data block taken; 0 before the first
};

struct State {
    Bytes qosTable;                          // parameter 105, 1000 bytes
    std::map<std::uint16_t, Bytes> written;  // other parameters a host wrote
    std::array<std::uint8_t, 3> fwVersion{};

    // The file transfer since the last restart.
    std::optional<std::uint8_t> lastSequence;  // of the last file-transfer request taken
    std::optional<Upload> receiving;           // the file announced last
    std::map<std::string, Bytes> received;     // files completed, by announced name
    bool ended = false;                        // the end marker came
    std::uint32_t steps = 0;                   // file-transfer requests since the restart
};

}  // namespace plcsim::brcm
