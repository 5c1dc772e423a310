// The samples of one speech rendering, held until their peak is known, in 4 bytes each: blocks of
// kSpillBlock samples share a power-of-two scale and keep 31-bit integer mantissas (an error below
// 2^-31 of the block's largest value, far under one step of the 16-bit output). The first `limit`
// samples stay in memory, the rest go to an unlinked temporary file, read back in order. When the
// samples will be written to a file on disk that is open already, the rest keep only the lower 16
// bits of their mantissas in the temporary file and the upper 16 in that file, at the place their
// 16-bit output takes (written over by it): half the temporary space, and pages the output needs
// anyway. Keeps the largest absolute value seen (of the samples as rendered). No run-long state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/memory.hpp"

namespace vorex::engine {

// Samples kept in memory before the rest goes to the temporary file (1 MB at 4 bytes a sample,
// about 12 s of speech at 22050 Hz): short texts never touch the disk, long ones keep a small
// footprint.
inline constexpr std::size_t kSpillSamples = std::size_t{1} << 18;
// Buffer of the temporary file: blocks reach the system in steps of this many bytes (128 KB).
inline constexpr std::size_t kSpillFileBuffer = std::size_t{1} << 17;
// Samples sharing one scale.
inline constexpr std::size_t kSpillBlock = 1024;
// Upper halves written to or read from the output file in one call (128 KB).
inline constexpr std::size_t kSpillHighs = std::size_t{1} << 16;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct Spill {
    std::size_t limit = kSpillSamples;                                      // samples kept in memory
    std::vector<std::int32_t, base::PopulatedAllocator<std::int32_t>> mem;  // the first samples, encoded
    std::vector<std::int16_t> exps;                                         // binary exponent of each finished block
    std::vector<double> pending;                                            // samples of the block being filled
    std::vector<std::int32_t> codes;                                        // one block, on its way to or from the file
    std::vector<char> buffer;                    // the file's buffer (declared first: outlives tmp)
    std::unique_ptr<std::FILE, FileCloser> tmp;  // the rest, once there is more than limit
    std::size_t count = 0;                       // samples stored
    std::size_t next = 0;                        // next sample to read back
    double peak = 0;                             // largest absolute value (NaN never counts)
    // The output file that takes the upper halves (-1: none), and the byte offset there of this
    // store's sample 0; each sample past memory has its two bytes at out_at + 2 * its index.
    int out_fd = -1;
    std::int64_t out_at = 0;
    std::size_t filed = 0;            // samples in the temporary file
    std::vector<std::int16_t> highs;  // upper halves on their way to or from out_fd
    std::size_t highs_from = 0;       // index of the sample of highs[0]
    std::vector<std::uint16_t> lows;  // lower halves of one block
    bool out_error = false;           // out_fd failed
    bool sealed = false;              // rewound: every upper half is in out_fd
};

// Appends samples. False with errno set when the temporary file cannot be created or written.
bool spill_put(Spill& s, std::span<const double> x);
// Stores the unfinished block and starts reading back from the first sample. False with errno set
// on an error of the temporary or the output file. A store with an output file is read back once:
// its 16-bit output takes the place of the upper halves.
bool spill_rewind(Spill& s);
// Reads the next samples in order into out; got is how many (0 at the end). False with errno set
// when the temporary or the output file cannot be read or ends early.
bool spill_get(Spill& s, std::span<double> out, std::size_t& got);

// The next stored samples as their codes: at most max of them, all of one block, so that they
// share its scale. The codes stay valid until the store is used again.
struct CodeRun {
    const std::int32_t* codes = nullptr;
    std::size_t n = 0;     // samples (0 at the end)
    int shift = 0;         // a sample is its code times 2^-shift
    bool special = false;  // the block holds NaN or infinities, which have codes of their own
};
// False with errno set, as spill_get.
bool spill_codes(Spill& s, std::size_t max, CodeRun& run);
// The samples of a run, as spill_get gives them.
void decode_run(const CodeRun& run, double* out);

}  // namespace vorex::engine
