// VS_RD_MOD's request and confirm, read by the parameter-block reads (qca_block.cpp) and the
// firmware reads (qca_firmware.cpp) alike.
#pragma once

#include <cstddef>

namespace plcsim::qca::detail {

struct RdModReq {
    static constexpr std::size_t kModule = 20;
    static constexpr std::size_t kLength = 22;  // 16-bit
    static constexpr std::size_t kOffset = 24;  // 32-bit
};
struct RdModCnf {
    static constexpr std::size_t kStatus = 20;
    static constexpr std::size_t kModule = 24;
    static constexpr std::size_t kLength = 26;
    static constexpr std::size_t kOffset = 28;
    static constexpr std::size_t kChecksum = 32;
    static constexpr std::size_t kData = 36;
};

}  // namespace plcsim::qca::detail
