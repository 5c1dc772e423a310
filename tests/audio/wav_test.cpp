// WAV writer: header fields for several sizes and rates, sample byte order, write errors.
#include "audio/wav.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/wav_reader.hpp"

using vorex::audio::write_wav;

namespace {

// Writes the samples to a temporary file and returns the bytes written.
std::string wav_bytes(const std::vector<std::int16_t>& s, int rate) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(write_wav(f, s, rate));
    std::fflush(f);
    const long size = std::ftell(f);
    std::rewind(f);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

}  // namespace

TEST(WriteWav, HeaderFieldsFollowCountAndRate) {
    struct Case {
        std::size_t n;
        int rate;
        std::uint32_t riff, byte_rate, data;
    };
    const Case cases[] = {
        {0, 22050, 36, 44100, 0},
        {22050, 22050, 44136, 44100, 44100},  // one second at the speech rate
        {3, 44100, 42, 88200, 6},
        {1, 8000, 38, 16000, 2},
    };
    for (const Case& c : cases) {
        const std::string bytes = wav_bytes(std::vector<std::int16_t>(c.n, 7), c.rate);
        const vorex::test::Wav w = vorex::test::parse_wav(bytes);
        SCOPED_TRACE("n=" + std::to_string(c.n) + " rate=" + std::to_string(c.rate));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(bytes.size(), 44 + 2 * c.n);
        EXPECT_EQ(bytes.substr(0, 4), "RIFF");
        EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(bytes.substr(36, 4), "data");
        EXPECT_EQ(w.riff_size, c.riff);
        EXPECT_EQ(w.fmt_size, 16u);
        EXPECT_EQ(w.format, 1u);
        EXPECT_EQ(w.channels, 1u);
        EXPECT_EQ(w.rate, static_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(w.byte_rate, c.byte_rate);
        EXPECT_EQ(w.align, 2u);
        EXPECT_EQ(w.bits, 16u);
        EXPECT_EQ(w.data_size, c.data);
    }
}

TEST(WriteWav, SamplesAreLittleEndianInTimeOrder) {
    const std::string bytes = wav_bytes({0x1234, -2, -32767, 32767, 0}, 22050);
    const std::string want("\x34\x12\xFE\xFF\x01\x80\xFF\x7F\x00\x00", 10);
    EXPECT_EQ(bytes.substr(44), want);
    // The header itself, byte for byte, for a fixed case (rate 22050 = 0x5622).
    const std::string head(
        "RIFF\x2E\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
        "\x22\x56\x00\x00\x44\xAC\x00\x00\x02\x00\x10\x00"
        "data\x0A\x00\x00\x00",
        44);
    EXPECT_EQ(bytes.substr(0, 44), head);
}

TEST(WriteWav, ReportsAFailedWrite) {
    std::FILE* f = std::fopen("/dev/full", "wb");
    if (f == nullptr) GTEST_SKIP() << "/dev/full is not available";
    std::setvbuf(f, nullptr, _IONBF, 0);  // unbuffered: the first write fails at once
    EXPECT_FALSE(write_wav(f, std::vector<std::int16_t>(100, 1), 22050));
    std::fclose(f);
}
