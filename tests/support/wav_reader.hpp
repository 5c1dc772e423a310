// A small reader of the canonical 44-byte mono 16-bit WAV files vorex writes, for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vorex::test {

struct Wav {
    bool ok = false;  // the file exists and has a 44-byte header with the right tags
    std::uint32_t riff_size = 0, fmt_size = 0, rate = 0, byte_rate = 0, data_size = 0;
    std::uint16_t format = 0, channels = 0, align = 0, bits = 0;
    std::vector<std::int16_t> samples;  // data after the header
    std::size_t file_size = 0;
};

Wav read_wav(const std::string& path);
Wav parse_wav(const std::string& bytes);
std::string read_file(const std::string& path);
// FNV-1a 64-bit of a byte string, printed as 16 hex digits: pins exact output.
std::string fnv1a_hex(const std::string& bytes);

}  // namespace vorex::test
