/*
 * Decodes WAV bytes into header fields and samples, and hashes byte strings. An unreadable path
 * becomes an empty string, which fails the parser's length check and leaves ok false.
 */
#include "support/wav_reader.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vorex::test {
namespace {

// Little-endian; going through unsigned char keeps a byte such as 0xFF from sign-extending over
// the higher bits. The caller guarantees that at + 3 is in range.
std::uint32_t u32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

}  // namespace

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Wav parse_wav(const std::string& b) {
    Wav w;
    w.file_size = b.size();
    // Length goes first, since compare throws when its offset lies past the end. On rejection only
    // file_size is set.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 8, "WAVEfmt ") != 0 ||
        b.compare(36, 4, "data") != 0)
        return w;
    w.riff_size = u32(b, 4);
    w.fmt_size = u32(b, 16);
    w.format = u16(b, 20);
    w.channels = u16(b, 22);
    w.rate = u32(b, 24);
    w.byte_rate = u32(b, 28);
    w.align = u16(b, 32);
    w.bits = u16(b, 34);
    w.data_size = u32(b, 40);
    // Runs to the end of the bytes, whatever data_size says; an odd last byte is dropped, so 47
    // bytes give one sample.
    for (std::size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(static_cast<std::int16_t>(u16(b, i)));
    w.ok = true;
    return w;
}

Wav read_wav(const std::string& path) { return parse_wav(read_file(path)); }

std::string fnv1a_hex(const std::string& bytes) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen zero-padded digits plus the terminating null.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

}  // namespace vorex::test
