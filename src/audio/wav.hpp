// The WAV writer of both modes: a canonical 44-byte RIFF/WAVE header for mono 16-bit PCM, then the
// samples, every field little-endian byte by byte. No state.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace vorex::audio {

inline constexpr std::size_t kWavHeaderBytes = 44;
// The header for n samples at the integer rate.
std::array<unsigned char, kWavHeaderBytes> wav_header(std::uint32_t n, int rate);
// The header of a stream whose length is not known when it starts: RIFF and data sizes 0xFFFFFFFF.
std::array<unsigned char, kWavHeaderBytes> wav_open_header(int rate);
// Samples as little-endian bytes, appended to out.
void append_pcm(std::vector<unsigned char>& out, std::span<const std::int16_t> samples);
// A WAV file built in memory: wav_start gives room for the header, append_pcm adds the samples, and
// wav_finish writes the header for the samples added, at rate Hz.
std::vector<unsigned char> wav_start();
void wav_finish(std::vector<unsigned char>& wav, int rate);
// The samples as 16-bit little-endian PCM into out (2 bytes a sample).
void pcm_bytes(std::span<const std::int16_t> samples, unsigned char* out);

// Writes header and samples at the integer rate to an open binary file. False on a write error.
bool write_wav(std::FILE* f, std::span<const std::int16_t> samples, int rate);
// The header alone, for n samples (a writer that streams its samples).
bool write_wav_header(std::FILE* f, std::uint32_t n, int rate);
// Samples alone, little-endian.
bool write_pcm(std::FILE* f, std::span<const std::int16_t> samples);

}  // namespace vorex::audio
