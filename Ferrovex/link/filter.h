// The kernel filter every adapter is opened with: only powerline management frames pass.
#pragma once

#include <pcap/pcap.h>

namespace fvx {

// Passes ethertype 0x887B, vendor-specific 0x88E1 frames whose bytes 16-17 are A0 00, and
// ethertype 0x8912; drops everything else.
const bpf_program& ManagementFilter();

}  // namespace fvx
