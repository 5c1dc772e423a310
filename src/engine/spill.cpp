// The spill store of a speech rendering: blocks of 31-bit mantissas under a shared power-of-two
// scale, in memory first, then in an unlinked temporary file (the host's own byte order; it never
// leaves this process). NaN and infinities have codes of their own. No run-long state.
#include "engine/spill.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "audio/fd_io.hpp"
#include "synth/clones.hpp"

namespace vorex::engine {
namespace {

constexpr int kMantissaBits = 30;  // |mantissa| <= 2^30, so rounding never leaves int32
constexpr std::int32_t kCodeNaN = INT32_MIN;
constexpr std::int32_t kCodePosInf = INT32_MAX;
constexpr std::int32_t kCodeNegInf = INT32_MIN + 1;

// Blocks holding NaN or an infinity carry this flag in their exponent entry; the others are coded
// and read back without looking for the special codes.
constexpr int kSpecialFlag = 4096;  // above any binary exponent of a double

// The bits of +infinity: a double's magnitude is finite when the integer of its bits without the
// sign is below it, and NaN when above it.
constexpr std::int64_t kInfBits = 0x7FF0000000000000;

// Magnitudes of doubles order as the integers of their bits without the sign, so the largest
// magnitude is taken on those integers: a maximum that vectorizes (with AVX2), where one of doubles
// under IEEE rules does not. Returns the largest bits at or below limit (0 if none); all: the
// largest bits of any value, NaN included.
VOREX_CLONES
std::int64_t largest_bits(const double* x, std::size_t n, std::int64_t limit, std::int64_t& all) {
    std::int64_t m = 0, a_max = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::int64_t a = 0;
        std::memcpy(&a, x + i, sizeof a);
        a &= INT64_MAX;
        const std::int64_t c = a <= limit ? a : 0;
        m = c > m ? c : m;
        a_max = a > a_max ? a : a_max;
    }
    all = a_max;
    return m;
}

// Adding and taking away 1.5 * 2^52 rounds a double below 2^51 in size to an integer (halves to
// even), in two plain additions.
constexpr double kRoundMagic = 6755399441055744.0;

// v as a mantissa under the block's scale factor up = 2^shift (0 when that is no double).
std::int32_t encode(double v, int shift, double up) {
    if (std::isnan(v)) return kCodeNaN;
    if (std::isinf(v)) return v > 0 ? kCodePosInf : kCodeNegInf;
    const double m = up != 0 ? v * up : std::ldexp(v, shift);
    return static_cast<std::int32_t>((m + kRoundMagic) - kRoundMagic);
}

double decode(std::int32_t c, int shift, double unit) {
    if (c == kCodeNaN) return NAN;
    if (c == kCodePosInf) return HUGE_VAL;
    if (c == kCodeNegInf) return -HUGE_VAL;
    return unit != 0 ? c * unit : std::ldexp(static_cast<double>(c), -shift);
}

// A code's upper and lower 16 bits, and back.
VOREX_CLONES
void split_codes(const std::int32_t* c, std::size_t n, std::int16_t* hi, std::uint16_t* lo) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto u = static_cast<std::uint32_t>(c[i]);
        hi[i] = static_cast<std::int16_t>(u >> 16);
        lo[i] = static_cast<std::uint16_t>(u);
    }
}

VOREX_CLONES
void join_codes(const std::int16_t* hi, const std::uint16_t* lo, std::size_t n, std::int32_t* c) {
    for (std::size_t i = 0; i < n; ++i)
        c[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi[i])) << 16 | lo[i]);
}

// Writes the upper halves gathered so far to the output file, at their samples' places. False with
// errno set (out_error too).
bool flush_highs(Spill& s) {
    if (s.highs.empty()) return true;
    const auto at = static_cast<off_t>(s.out_at + 2 * static_cast<std::int64_t>(s.highs_from));
    if (const int err = audio::write_all_at(s.out_fd, s.highs.data(), s.highs.size() * sizeof(std::int16_t), at)) {
        errno = err;
        s.out_error = true;
        return false;
    }
    s.highs_from += s.highs.size();
    s.highs.clear();
    return true;
}

// Reads the upper halves of samples from s.next on (as many as kSpillHighs, up to the end) from
// the output file. False with errno set (out_error too).
bool load_highs(Spill& s) {
    s.highs.resize(std::min(kSpillHighs, s.count - s.next));
    s.highs_from = s.next;
    const auto at = static_cast<off_t>(s.out_at + 2 * static_cast<std::int64_t>(s.next));
    if (const int err = audio::read_all_at(s.out_fd, s.highs.data(), s.highs.size() * sizeof(std::int16_t), at)) {
        errno = err;  // EIO: the file was cut meanwhile
        s.out_error = true;
        return false;
    }
    return true;
}

// The codes of n finite samples under the scale up (a double): each rounded to the nearest integer.
VOREX_CLONES
void encode_finite(const double* x, std::size_t n, double up, std::int32_t* c) {
    for (std::size_t i = 0; i < n; ++i) c[i] = static_cast<std::int32_t>((x[i] * up + kRoundMagic) - kRoundMagic);
}

// The block's codes under its scale up = 2^shift (0 when that is no double) into c.
void encode_block(std::span<const double> x, int shift, bool special, std::int32_t* c) {
    const double up = shift < 1024 ? std::ldexp(1.0, shift) : 0.0;  // exact, or 0 (ldexp then)
    if (special || up == 0) {
        for (std::size_t i = 0; i < x.size(); ++i) c[i] = encode(x[i], shift, up);
    } else {
        encode_finite(x.data(), x.size(), up, c);
    }
}

// Stores one block (kSpillBlock samples, or fewer at the end) in memory or in the file, and counts
// its largest magnitude that is not NaN in the peak. One scan gives the largest finite magnitude,
// which sets the block's exponent e (its finite values are below 2^e; 0 for an all-zero block),
// and tells whether the block holds NaN or an infinity.
bool store_block(Spill& s, std::span<const double> x) {
    if (x.empty()) return true;
    std::int64_t all = 0;
    const std::int64_t finite = largest_bits(x.data(), x.size(), kInfBits - 1, all);
    const bool special = all > kInfBits - 1;
    const std::int64_t counted = special ? largest_bits(x.data(), x.size(), kInfBits, all) : finite;
    s.peak = std::max(s.peak, std::bit_cast<double>(counted));
    int e = 0;
    if (finite > 0) std::frexp(std::bit_cast<double>(finite), &e);
    const int shift = kMantissaBits - e;
    s.exps.push_back(static_cast<std::int16_t>(special ? e + kSpecialFlag : e));
    const std::size_t room = s.mem.size() < s.limit ? s.limit - s.mem.size() : 0;
    const std::size_t in_mem = std::min(room, x.size());
    if (in_mem > 0) {
        const std::size_t at = s.mem.size();
        s.mem.resize(at + in_mem);  // no zeros written first (see PopulatedAllocator::construct)
        encode_block(x.first(in_mem), shift, special, s.mem.data() + at);
    }
    const std::size_t rest = x.size() - in_mem;
    if (rest == 0) return true;
    s.codes.resize(rest);
    encode_block(x.subspan(in_mem), shift, special, s.codes.data());
    if (!s.tmp) {
        errno = 0;
        s.tmp.reset(std::tmpfile());
        if (!s.tmp) {
            if (errno == 0) errno = EIO;
            return false;
        }
        s.buffer.resize(kSpillFileBuffer);
        std::setvbuf(s.tmp.get(), s.buffer.data(), _IOFBF, s.buffer.size());  // a failure keeps the default
    }
    const std::int32_t* c = s.codes.data();
    errno = 0;
    if (s.out_fd < 0) {
        if (std::fwrite(c, sizeof(std::int32_t), rest, s.tmp.get()) != rest) {
            if (errno == 0) errno = EIO;
            return false;
        }
        s.filed += rest;
        return true;
    }
    if (s.highs.empty()) s.highs_from = s.mem.size() + s.filed;
    const std::size_t h0 = s.highs.size();
    s.highs.resize(h0 + rest);
    s.lows.resize(rest);
    split_codes(c, rest, s.highs.data() + h0, s.lows.data());
    if (std::fwrite(s.lows.data(), sizeof(std::uint16_t), rest, s.tmp.get()) != rest) {
        if (errno == 0) errno = EIO;
        return false;
    }
    s.filed += rest;
    return s.highs.size() < kSpillHighs || flush_highs(s);
}

// The codes of the next n samples, from the temporary file (and the output file), into s.codes.
// False with errno set.
bool read_codes(Spill& s, std::size_t n) {
    errno = 0;
    if (s.out_fd < 0) {
        if (!s.tmp || std::fread(s.codes.data(), sizeof(std::int32_t), n, s.tmp.get()) != n) {
            if (errno == 0) errno = EIO;
            return false;
        }
        return true;
    }
    s.lows.resize(n);
    if (!s.tmp || std::fread(s.lows.data(), sizeof(std::uint16_t), n, s.tmp.get()) != n) {
        if (errno == 0) errno = EIO;
        return false;
    }
    if ((s.next < s.highs_from || s.next + n > s.highs_from + s.highs.size()) && !load_highs(s)) return false;
    join_codes(s.highs.data() + (s.next - s.highs_from), s.lows.data(), n, s.codes.data());
    return true;
}

}  // namespace

bool spill_put(Spill& s, std::span<const double> x) {
    while (!x.empty()) {
        // Whole blocks are encoded where they stand; the rest waits in pending for its block.
        if (s.pending.empty() && x.size() >= kSpillBlock) {
            if (!store_block(s, x.first(kSpillBlock))) return false;
            x = x.subspan(kSpillBlock);
            s.count += kSpillBlock;
            continue;
        }
        const std::size_t take = std::min(x.size(), kSpillBlock - s.pending.size());
        s.pending.insert(s.pending.end(), x.begin(), x.begin() + static_cast<std::ptrdiff_t>(take));
        x = x.subspan(take);
        if (s.pending.size() == kSpillBlock) {
            if (!store_block(s, s.pending)) return false;
            s.pending.clear();
        }
        s.count += take;
    }
    return true;
}

bool spill_rewind(Spill& s) {
    s.next = 0;
    if (!store_block(s, s.pending)) return false;
    s.pending.clear();
    if (s.out_fd >= 0 && !s.sealed && !flush_highs(s)) return false;
    s.sealed = true;
    s.highs.clear();  // from now on, the upper halves are read back
    if (!s.tmp) return true;
    errno = 0;
    if (std::fflush(s.tmp.get()) != 0 || std::fseek(s.tmp.get(), 0, SEEK_SET) != 0) {
        if (errno == 0) errno = EIO;
        return false;
    }
    return true;
}

bool spill_codes(Spill& s, std::size_t max, CodeRun& run) {
    run = CodeRun{};
    if (s.next >= s.count || max == 0) return true;
    // The rest of the block that holds the next sample.
    const std::size_t block = s.next / kSpillBlock;
    run.special = s.exps[block] > kSpecialFlag / 2;
    run.shift = kMantissaBits - (run.special ? s.exps[block] - kSpecialFlag : s.exps[block]);
    std::size_t n = std::min({max, s.count - s.next, kSpillBlock - s.next % kSpillBlock});
    if (s.next < s.mem.size()) {
        n = std::min(n, s.mem.size() - s.next);  // a block may continue in the file
        run.codes = s.mem.data() + s.next;
    } else {
        s.codes.resize(n);
        if (!read_codes(s, n)) return false;
        run.codes = s.codes.data();
    }
    run.n = n;
    s.next += n;
    return true;
}

void decode_run(const CodeRun& run, double* out) {
    const double unit = std::ldexp(1.0, -run.shift);  // 0 when the scale is below the doubles
    if (run.special || unit == 0) {
        for (std::size_t i = 0; i < run.n; ++i) out[i] = decode(run.codes[i], run.shift, unit);
    } else {
        for (std::size_t i = 0; i < run.n; ++i) out[i] = run.codes[i] * unit;
    }
}

bool spill_get(Spill& s, std::span<double> out, std::size_t& got) {
    got = 0;
    while (got < out.size()) {
        CodeRun run;
        if (!spill_codes(s, out.size() - got, run)) {
            got = 0;
            return false;
        }
        if (run.n == 0) break;
        decode_run(run, out.data() + got);
        got += run.n;
    }
    return true;
}

}  // namespace vorex::engine
