// Split rendering: part boundaries that give every thread about the same work, the parts on their
// threads, and the check of each seam.
#include "engine/split.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <span>
#include <system_error>
#include <thread>

namespace vorex::engine {
namespace {

constexpr int kBlock = 4096;           // samples rendered per step (32 KB, stays in the cache)
constexpr double kSkipCost = 0.15;    // cost of skipping a sample, relative to rendering one (measured)

struct Part {
    int begin = 0, end = 0;   // samples [begin, end)
    Spill spill;
    synth::Renderer first;    // state at begin, before its first sample
    synth::Renderer last;     // state at end
    synth::Noise noise;       // noise state at end
    int err = 0;              // errno of a failed temporary file, else 0
};

// Renders r from where it stands up to sample `end` into spill (nothing stored when spill is null).
bool render_to(synth::Renderer& r, const prosody::KeyList& kl, synth::Noise& noise, int end, Spill* spill,
               std::vector<double>& block) {
    while (r.k < end) {
        const int want = std::min(end - r.k, static_cast<int>(block.size()));
        const int got = synth::render_block(r, kl, noise, block.data(), want);
        if (got <= 0) return true;
        if (spill && !spill_put(*spill, std::span<const double>(block.data(), static_cast<std::size_t>(got))))
            return false;
    }
    return true;
}

// One part: skip and warm up (all but the first), then render its samples.
void run_part(Part& p, const synth::Renderer& r0, const prosody::KeyList& kl, synth::Noise noise, int warmup) {
    synth::Renderer r = r0;
    std::vector<double> block(kBlock);
    if (p.begin > 0) {
        // The cascade forgets its start over the warm-up, but the nasal zero keeps the inputs of
        // its last active sample: when it was active before the warm-up would start, the warm-up
        // starts that much earlier, so that the zero comes back into use with what it held.
        const int start = p.begin - warmup;
        const int nasal = synth::render_nasal_end(r, kl, std::max(0, start));
        const int from = nasal >= 0 ? std::min(nasal - warmup, start) : start;
        synth::render_skip(r, kl, noise, std::max(0, from / 16 * 16));
        render_to(r, kl, noise, p.begin, nullptr, block);
    }
    p.first = r;
    if (!render_to(r, kl, noise, p.end, &p.spill, block)) p.err = errno != 0 ? errno : EIO;
    p.last = r;
    p.noise = noise;
}

// Part boundaries: part k > 0 also skips its first samples at kSkipCost each, so with equal work
// the parts grow by a factor 1 - kSkipCost. Boundaries fall on multiples of the spill's block, so
// the parts' stores cut the samples into the same blocks (and scales) as one store would.
std::vector<int> boundaries(int N, int parts) {
    double sum = 0, f = 1;
    for (int k = 0; k < parts; ++k, f *= 1 - kSkipCost) sum += f;
    const double C = N / sum;
    std::vector<int> b{0};
    double s = 0;
    for (int k = 1; k < parts; ++k) {
        s = s * (1 - kSkipCost) + C;
        b.push_back(static_cast<int>(s) / static_cast<int>(kSpillBlock) * static_cast<int>(kSpillBlock));
    }
    b.push_back(N);
    return b;
}

}  // namespace

bool render_split(const synth::Renderer& r, const prosody::KeyList& kl, synth::Noise& noise, int threads,
                  double min_seconds, std::vector<Spill>& parts) {
    const int warmup = synth::render_warmup(r, kl);
    int n = std::max(1, threads);
    if (warmup == 0 || !(r.N >= min_seconds * r.tun.SR)) n = 1;
    const std::vector<int> b = boundaries(r.N, n);
    std::vector<Part> p(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        // The parts share the memory one rendering keeps before its temporary file.
        p[k].begin = b[k], p[k].end = b[k + 1];
        p[k].spill.limit = kSpillSamples / static_cast<std::size_t>(n);
        p[k].spill.mem.reserve(std::min(static_cast<std::size_t>(p[k].end - p[k].begin), p[k].spill.limit));
    }

    std::vector<std::thread> pool;
    std::vector<Part*> inline_parts;  // parts no thread could be started for
    for (int k = 1; k < n; ++k) {
        try {
            pool.emplace_back(run_part, std::ref(p[k]), std::cref(r), std::cref(kl), noise, warmup);
        } catch (const std::system_error&) {
            inline_parts.push_back(&p[k]);
        }
    }
    run_part(p[0], r, kl, noise, warmup);
    for (Part* q : inline_parts) run_part(*q, r, kl, noise, warmup);
    for (std::thread& t : pool) t.join();

    // A seam that does not match: that part and all later ones are rendered by continuing the
    // part before it.
    for (int k = 1; k < n; ++k) {
        if (p[k - 1].err != 0) break;
        if (synth::render_states_match(p[k - 1].last, p[k].first, 0)) continue;
        Part& q = p[k];
        q.spill = Spill{};
        q.end = r.N;
        q.err = 0;
        synth::Renderer cont = p[k - 1].last;
        synth::Noise cn = p[k - 1].noise;
        std::vector<double> block(kBlock);
        if (!render_to(cont, kl, cn, q.end, &q.spill, block)) q.err = errno != 0 ? errno : EIO;
        q.last = cont;
        q.noise = cn;
        p.resize(static_cast<std::size_t>(k + 1));
        break;
    }
    parts.clear();
    for (Part& q : p) {
        if (q.err != 0) {
            errno = q.err;
            return false;
        }
        parts.push_back(std::move(q.spill));
    }
    noise = p.back().noise;
    return true;
}

}  // namespace vorex::engine
