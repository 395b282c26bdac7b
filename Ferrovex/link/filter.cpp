#include "link/filter.h"

#include <array>
#include <cstdint>

namespace fvx {
namespace {

constexpr std::uint32_t kAcceptAll = 0xFFFFFFFF;

// Classic BPF, hand-built so that the instructions are exactly these twelve.
std::array<bpf_insn, 12> kProgram = {{
    {0x28, 0, 0, 12},          // load the ethertype
    {0x15, 0, 1, 0x887B},      //   0x887B?
    {0x06, 0, 0, kAcceptAll},  //   accept
    {0x28, 0, 0, 12},          // load the ethertype
    {0x15, 0, 3, 0x88E1},      //   0x88E1?
    {0x28, 0, 0, 16},          //   load bytes 16-17: MMTYPE high byte, first OUI byte
    {0x15, 0, 1, 0xA000},      //   vendor-specific range with an OUI starting 00?
    {0x06, 0, 0, kAcceptAll},  //   accept
    {0x28, 0, 0, 12},          // load the ethertype
    {0x15, 0, 1, 0x8912},      //   0x8912?
    {0x06, 0, 0, kAcceptAll},  //   accept
    {0x06, 0, 0, 0},           // drop
}};

}  // namespace

const bpf_program& ManagementFilter() {
    static const bpf_program program{static_cast<u_int>(kProgram.size()), kProgram.data()};
    return program;
}

}  // namespace fvx
