// Tar archives made in the test, and a private temporary directory in which the library
// unpacks them, so that a test sees everything it left behind.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fvx::test {

class TarBuilder {
public:
    // type: '0' file, '5' directory, '1' hard link, '2' symbolic link, '6' FIFO.
    TarBuilder& add(const std::string& name, const std::string& data = {}, char type = '0') {
        std::vector<std::uint8_t> header(512, 0);
        std::copy(name.begin(), name.end(), header.begin());
        Octal(header, 100, 8, 0644);
        Octal(header, 124, 12, data.size());
        header[156] = static_cast<std::uint8_t>(type);
        std::copy_n(
            "ustar\0"
            "00",
            8, header.begin() + 257);
        std::fill_n(header.begin() + 148, 8, ' ');
        unsigned sum = 0;
        for (auto b : header)
            sum += b;
        Octal(header, 148, 7, sum);
        bytes_.insert(bytes_.end(), header.begin(), header.end());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        bytes_.resize((bytes_.size() + 511) / 512 * 512, 0);
        return *this;
    }
    TarBuilder& file(const std::string& name, std::size_t size, char fill = 'x') {
        return add(name, std::string(size, fill));
    }
    // The two zero blocks that end an archive.
    std::vector<std::uint8_t> bytes() const {
        auto out = bytes_;
        out.resize(out.size() + 1024, 0);
        return out;
    }
    std::vector<std::uint8_t>& raw() { return bytes_; }

private:
    static void Octal(std::vector<std::uint8_t>& h, std::size_t at, std::size_t digits,
                      std::size_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%0*zo", static_cast<int>(digits - 1), value);
        std::copy_n(text, digits - 1, h.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::vector<std::uint8_t> bytes_;
};

// A directory of the test's own that stands as TMPDIR while the test runs.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brcm-test-XXXXXX");
        path_ = ::mkdtemp(pattern.data());
        std::filesystem::create_directory(path_ / "tmp");
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr)
            oldTmp_ = old;
        hadTmp_ = old != nullptr;
        ::setenv("TMPDIR", (path_ / "tmp").c_str(), 1);
    }
    ~ScratchDir() {
        if (hadTmp_)
            ::setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::filesystem::remove_all(path_);
    }
    const std::filesystem::path& path() const { return path_; }
    // What the library left in its temporary directory.
    std::size_t leftovers() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(path_ / "tmp"),
                          std::filesystem::directory_iterator()));
    }
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const auto file = path_ / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

private:
    std::filesystem::path path_;
    std::string oldTmp_;
    bool hadTmp_ = false;
};

}  // namespace fvx::test
