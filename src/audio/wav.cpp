// The WAV writer of both modes: a canonical 44-byte RIFF/WAVE header for mono 16-bit PCM, then the
// samples. Every field is put together little-endian byte by byte and the sizes are computed in
// 32-bit unsigned arithmetic, so the bytes do not depend on the host. No state.
#include "audio/wav.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

namespace vorex::audio {
namespace {

constexpr std::uint32_t kFmtChunkBytes = 16;  // size of a plain PCM format chunk
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBlockAlign = 2;  // one 16-bit mono sample per frame
constexpr std::uint16_t kBitsPerSample = 16;

struct Bytes {
    std::array<unsigned char, kWavHeaderBytes> b{};
    std::size_t n = 0;
    void tag(const char (&s)[5]) {
        for (int i = 0; i < 4; ++i) b[n++] = static_cast<unsigned char>(s[i]);
    }
    void u16(std::uint16_t v) {
        b[n++] = static_cast<unsigned char>(v & 0xFFu);
        b[n++] = static_cast<unsigned char>((v >> 8) & 0xFFu);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[n++] = static_cast<unsigned char>((v >> (8 * i)) & 0xFFu);
    }
};

}  // namespace

std::array<unsigned char, kWavHeaderBytes> wav_header(std::uint32_t n, int rate) {
    const std::uint32_t r = static_cast<std::uint32_t>(rate);
    const std::uint32_t data = 2u * n;  // wraps modulo 2^32 like every size field
    Bytes h;
    h.tag("RIFF");
    h.u32(36u + data);
    h.tag("WAVE");
    h.tag("fmt ");
    h.u32(kFmtChunkBytes);
    h.u16(kFormatPcm);
    h.u16(kChannels);
    h.u32(r);
    h.u32(2u * r);
    h.u16(kBlockAlign);
    h.u16(kBitsPerSample);
    h.tag("data");
    h.u32(data);
    return h.b;
}

std::array<unsigned char, kWavHeaderBytes> wav_open_header(int rate) {
    std::array<unsigned char, kWavHeaderBytes> h = wav_header(0, rate);
    constexpr std::size_t kRiffSize = 4, kDataSize = 40;  // offsets of the two size fields
    for (std::size_t i = 0; i < 4; ++i) h[kRiffSize + i] = h[kDataSize + i] = 0xFF;
    return h;
}

bool write_wav_header(std::FILE* f, std::uint32_t n, int rate) {
    const std::array<unsigned char, kWavHeaderBytes> h = wav_header(n, rate);
    return std::fwrite(h.data(), 1, h.size(), f) == h.size();
}

void pcm_bytes(std::span<const std::int16_t> samples, unsigned char* out) {
    for (const std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        *out++ = static_cast<unsigned char>(u & 0xFFu);
        *out++ = static_cast<unsigned char>((u >> 8) & 0xFFu);
    }
}

std::vector<unsigned char> wav_start() { return std::vector<unsigned char>(kWavHeaderBytes, 0); }

void wav_finish(std::vector<unsigned char>& wav, int rate) {
    const auto header = wav_header(static_cast<std::uint32_t>((wav.size() - kWavHeaderBytes) / 2), rate);
    std::copy(header.begin(), header.end(), wav.begin());
}

void append_pcm(std::vector<unsigned char>& out, std::span<const std::int16_t> samples) {
    const std::size_t at = out.size();
    out.resize(at + 2 * samples.size());
    pcm_bytes(samples, out.data() + at);
}

bool write_pcm(std::FILE* f, std::span<const std::int16_t> samples) {
    // A little-endian host holds the samples as the file's bytes already. (An empty span may have
    // no data pointer, which fwrite must not be given.)
    if (samples.empty()) return true;
    if constexpr (std::endian::native == std::endian::little)
        return std::fwrite(samples.data(), sizeof(std::int16_t), samples.size(), f) == samples.size();
    constexpr std::size_t kChunk = 8192;  // samples per fwrite
    std::array<unsigned char, 2 * kChunk> buf;
    for (std::size_t i = 0; i < samples.size(); i += kChunk) {
        const std::span<const std::int16_t> chunk = samples.subspan(i, std::min(kChunk, samples.size() - i));
        pcm_bytes(chunk, buf.data());
        if (std::fwrite(buf.data(), 1, 2 * chunk.size(), f) != 2 * chunk.size()) return false;
    }
    return true;
}

bool write_wav(std::FILE* f, std::span<const std::int16_t> samples, int rate) {
    if (!write_wav_header(f, static_cast<std::uint32_t>(samples.size()), rate)) return false;
    return write_pcm(f, samples);
}

}  // namespace vorex::audio
