// The samples of one speech rendering, held until their peak is known: the first `limit` doubles
// in memory, the rest as raw doubles in an unlinked temporary file, read back in order. Keeps the
// largest absolute value seen. No run-long state.
#pragma once
#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

namespace vorex::engine {

// Samples kept in memory before the rest goes to the temporary file (2 MB of doubles, about 12 s
// of speech at 22050 Hz): short texts never touch the disk, long ones keep a small footprint.
inline constexpr std::size_t kSpillSamples = std::size_t{1} << 18;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct Spill {
    std::size_t limit = kSpillSamples;              // samples kept in memory
    std::vector<double> mem;                        // the first samples
    std::unique_ptr<std::FILE, FileCloser> tmp;     // the rest, once there is more than limit
    std::size_t count = 0;                          // samples stored
    std::size_t next = 0;                           // next sample to read back
    double peak = 0;                                // largest absolute value (NaN never counts)
};

// Appends samples. False with errno set when the temporary file cannot be created or written.
bool spill_put(Spill& s, std::span<const double> x);
// Starts reading back from the first sample. False with errno set on a temporary file error.
bool spill_rewind(Spill& s);
// Reads the next samples in order into out; got is how many (0 at the end). False with errno set
// when the temporary file cannot be read or ends early.
bool spill_get(Spill& s, std::span<double> out, std::size_t& got);

}  // namespace vorex::engine
