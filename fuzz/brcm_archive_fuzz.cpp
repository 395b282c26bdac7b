// The firmware-archive reader on arbitrary bytes: it must never crash, never write outside
// its own temporary directory, and leave nothing behind once the archive object is gone.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "brcm/archive.h"

namespace {

std::filesystem::path g_scratch;  // TMPDIR while fuzzing: only the reader writes below it
std::filesystem::path g_input;    // where each input is written, outside the scratch

// The target's own directory goes when the run ends; one a crashed or killed run left behind
// goes when the next run starts.
constexpr const char* kFuzzPrefix = "brcm-fuzz";
std::filesystem::path g_base;

void RemoveBase() {
    std::error_code ignored;
    std::filesystem::remove_all(g_base, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fvx::brcm::RemoveStaleDirectories(kFuzzPrefix);
    const std::filesystem::path base = fvx::brcm::MakeStampedDirectory(kFuzzPrefix);
    if (base.empty())
        std::abort();
    g_base = base;
    std::atexit(RemoveBase);
    g_scratch = base / "tmp";
    g_input = base / "input.ggl";
    std::filesystem::create_directory(g_scratch);
    ::setenv("TMPDIR", g_scratch.c_str(), 1);
    // The reader's diagnostics would drown the fuzzer's own output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream(g_input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    {
        const auto archive = fvx::brcm::UnpackedArchive::Extract(g_input.c_str());
        if (archive) {
            for (const auto& entry : archive->entries()) {
                // Whatever was unpacked lies below the archive's own directory.
                const auto path = archive->pathOf(entry).lexically_normal();
                const auto rel = path.lexically_relative(archive->directory());
                if (rel.empty() || *rel.begin() == "..")
                    std::abort();
            }
        }
    }
    if (!std::filesystem::is_empty(g_scratch))
        std::abort();  // something was left behind
    return 0;
}
