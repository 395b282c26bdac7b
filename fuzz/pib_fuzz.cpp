// Parameter blocks and block-message confirms from untrusted bytes: the block inspector, the
// NVM chain walk and its fixer, the identity reader, and the read, write and commit confirm
// parsers must stay inside what they are given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qca/pib_frames.h"
#include "qca/pib_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fvx::qca;
    const ConstBlock input(data, size);

    // Exactly the input's bytes, so any read past the end is caught.
    std::vector<std::uint8_t> block(data, data + size);
    const PibReport report = InspectPib(block);
    if (const auto fixed = FixNvmChain(block)) {
        if (*fixed > size || !CheckNvmChain(block))
            __builtin_trap();
    }
    if (report.checksumsHold && report.generation == PibGeneration::Newer &&
        CheckNvmChain(input) != report.length)
        __builtin_trap();
    FixPibChecksums(block);
    SetOlderBlockChecksum(block);
    if (const auto id = ReadPibIdentity(input))
        WritePibIdentity(block, *id);

    // The same bytes as a received confirm; the first two bytes choose what was asked.
    if (size >= 2) {
        const std::uint32_t offset = data[0] * 64u;
        const std::size_t asked = 1 + data[1] * 8u;
        const Frame frame = input.subspan(2);
        for (const auto& chunk : {ParseRdModConfirm(frame, offset, asked),
                                  ParseModOpReadConfirm(frame, offset, asked)}) {
            if (!chunk)
                continue;
            if (chunk->data.size() > asked || chunk->data.data() < frame.data() ||
                chunk->data.data() + chunk->data.size() > frame.data() + frame.size())
                __builtin_trap();
        }
        CheckWrModConfirm(frame, asked, offset);
        CheckModOpStartConfirm(frame, offset, data[1] % 3);
        CheckModOpWriteConfirm(frame, offset, asked, offset);
        CheckModOpCommitConfirm(frame, offset, data[1] % 3);
        CheckModNvmConfirm(frame);
    }
    return 0;
}
