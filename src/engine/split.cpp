// Split rendering: part boundaries that give every thread about the same work, the parts on their
// threads, taking over the end of a part that lags behind, and the check of each seam.
#include "engine/split.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "engine/seams.hpp"

namespace vorex::engine {
namespace {

constexpr double kSkipCost = 0.15;  // cost of skipping a sample, relative to rendering one (measured)
// The end of a part is taken over only when at least this many samples move (about 24 s at 22050
// Hz, some milliseconds of rendering): below that, a part of its own (a warm-up, a temporary file)
// saves too little to be worth it.
constexpr int kMinTake = 1 << 19;

using Clock = std::chrono::steady_clock;

// Bytes of samples from which the stores of a rendering whose first sample is awaited take a huge
// page (about 6 s of speech at 22050 Hz).
constexpr std::size_t kHugeMin = base::kHugePage / 4;

struct Part {
    int begin = 0;  // first sample
    Spill spill;
    synth::Renderer first;  // state at begin, before its first sample
    synth::Renderer last;   // state at the end
    synth::Noise noise;     // noise state at the end
    int err = 0;            // errno of a failed temporary file, else 0
    // While the threads run, under Split::lock:
    bool late = false;       // its begin (the seam before it) is set when its thread starts
    bool empty = false;      // a late part that got nothing: no samples, no states
    int end = 0;             // samples [begin, end); lowered when another thread takes over the rest
    int claimed = 0;         // samples up to here are rendered or being rendered
    bool rendering = false;  // its own samples have started (the skip and warm-up are done)
    synth::Renderer at;      // state after the last block rendered, where a takeover starts
    synth::Noise at_noise;   // noise state there
    double rate = 0;         // samples a second rendered so far (0: not measured yet)
};

// What the threads of one rendering share.
struct Split {
    const synth::Renderer& r0;  // the rendering at sample 0
    const prosody::KeyList& kl;
    synth::Noise noise0;      // noise state at sample 0
    int warmup = 0;           // samples rendered ahead of a part's first one
    int block = kSplitBlock;  // samples rendered per step, at least 1
    Takeover takeover = Takeover::by_speed;
    std::mutex lock;
    std::deque<Part> parts;  // in order of creation (a deque keeps references as it grows)
    bool failed = false;     // a temporary file failed: the other parts stop
    int out_fd = -1;         // the target file of the stores, and its offset of sample 0
    std::int64_t out_at = 0;
    const RenderProgress* progress = nullptr;  // told after each block of the first part
};

// Samples the parts have rendered of their own (under the lock).
std::int64_t rendered(const Split& sp) {
    std::int64_t n = 0;
    for (const Part& q : sp.parts)
        if (q.rendering) n += std::max(0, std::min(q.at.k, q.end) - q.begin);
    return n;
}

// Points the part's store at the target file, where its first sample is `begin`.
void aim(const Split& sp, Spill& s, int begin) {
    s.out_fd = sp.out_fd;
    s.out_at = sp.out_at + 2 * static_cast<std::int64_t>(begin);
}

// Where a part starts rendering and from what: a state at or before its first sample with exact
// pitch, phase, noise and frication (sample 0, or the state another part reached).
struct Start {
    Part* part = nullptr;
    synth::Renderer r;
    synth::Noise noise;
};

// Renders r from where it stands up to sample `end` into spill (nothing stored when spill is null).
bool render_to(synth::Renderer& r, const prosody::KeyList& kl, synth::Noise& noise, int end, Spill* spill,
               std::vector<double>& block) {
    while (r.k < end) {
        const int step = static_cast<int>(block.size());
        const int got = synth::render_block(r, kl, noise, block.data(), std::min(end - r.k, step));
        if (got <= 0) return true;
        if (spill && !spill_put(*spill, std::span<const double>(block.data(), static_cast<std::size_t>(got))))
            return false;
    }
    return true;
}

// Renders the part's own samples from r (standing at its first), a block at a time, each claimed
// under the lock so that another thread may lower the end meanwhile; after every block the state is
// left where a takeover can start from it, with the speed so far.
void render_own(Split& sp, Part& p, synth::Renderer& r, synth::Noise& noise, std::vector<double>& block) {
    const Clock::time_point t0 = Clock::now();
    const int k0 = r.k;
    for (;;) {
        int want = 0;
        {
            std::lock_guard<std::mutex> g(sp.lock);
            if (sp.failed) return;
            want = std::min(p.end - r.k, static_cast<int>(block.size()));
            if (want <= 0) return;
            if (!p.rendering) {
                p.at = r;
                p.at_noise = noise;
                p.rendering = true;
            }
            p.claimed = r.k + want;
        }
        const int got = synth::render_block(r, sp.kl, noise, block.data(), want);
        const bool stored =
            spill_put(p.spill, std::span<const double>(block.data(), static_cast<std::size_t>(std::max(got, 0))));
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        std::int64_t done = -1;
        {
            std::lock_guard<std::mutex> g(sp.lock);
            if (!stored) {
                p.err = errno != 0 ? errno : EIO;
                sp.failed = true;
                return;
            }
            p.at = r;
            p.at_noise = noise;
            if (seconds > 0) p.rate = (r.k - k0) / seconds;
            if (got < want) {  // the rendering ended before the part did (not expected: parts end by N)
                p.end = p.claimed = r.k;
                return;
            }
            if (sp.progress && *sp.progress && &p == &sp.parts.front()) done = rendered(sp);
        }
        if (done >= 0) (*sp.progress)(done, sp.r0.N);
    }
}

// Sets the seam of a late second part p from where the first part stands (see late_seam); p stays
// empty when it would get nothing. Under the lock.
void place_late_seam(Split& sp, Part& p) {
    Part& first = sp.parts.front();
    const int b = late_seam(sp.r0.N, first.claimed, sp.warmup);
    p.late = false;
    if (b >= first.end) {
        p.empty = true;
        return;
    }
    first.end = b;
    p.begin = p.claimed = b;
    p.end = sp.r0.N;
    aim(sp, p.spill, b);
}

// One part from its start: skip and warm up when it starts before its first sample, then render
// its samples.
void run_part(Split& sp, Start s, std::vector<double>& block) {
    Part& p = *s.part;
    synth::Renderer& r = s.r;
    bool placed = false;
    {
        std::lock_guard<std::mutex> g(sp.lock);
        placed = p.late;
        if (p.late) place_late_seam(sp, p);
        if (p.empty) return;
    }
    if (placed) p.spill.mem.reserve(std::min(static_cast<std::size_t>(p.end - p.begin), p.spill.limit));
    if (p.begin > r.k) {
        // The cascade forgets its start over the warm-up, but the nasal zero keeps the inputs of
        // its last active sample: when it was active before the warm-up would start, the warm-up
        // starts that much earlier, so that the zero comes back into use with what it held.
        const int start = p.begin - sp.warmup;
        const int nasal = render_nasal_end(r, sp.kl, std::max(0, start));
        const int from = std::max(0, (nasal >= 0 ? std::min(nasal - sp.warmup, start) : start) / 16 * 16);
        synth::render_skip(r, sp.kl, s.noise, from);
        render_to(r, sp.kl, s.noise, p.begin, nullptr, block);
    }
    p.first = r;
    render_own(sp, p, r, s.noise, block);
    p.last = r;
    p.noise = s.noise;
}

// The part whose end a thread that has finished (at `rate` samples a second) takes over, and the
// sample it takes over from: where both would finish at the same time, the taker skipping from
// the state the part reached, warming up and rendering the rest. Nothing when no part has enough
// left, or (by speed) when taking over would not finish sooner.
Start take_over(Split& sp, double rate) {
    std::lock_guard<std::mutex> g(sp.lock);
    if (sp.failed || sp.takeover == Takeover::never) return {};
    // By speed, only parts rendering their own samples (whose speed is known); always, also those
    // still skipping, which the taker then starts like them, from sample 0.
    const bool any = sp.takeover == Takeover::always;
    Part* v = nullptr;
    for (Part& q : sp.parts)
        if ((q.rendering || any) && q.end - q.claimed > (v ? v->end - v->claimed : 0)) v = &q;
    if (!v) return {};
    const double c = v->claimed, a = v->at.k, E = v->end;
    double m = c + (E - c) / 2;  // always: the middle of the rest
    if (sp.takeover == Takeover::by_speed) {
        if (!(v->rate > 0 && rate > 0)) return {};
        // (m - c) / v->rate = (kSkipCost (m - warmup - a) + warmup + E - m) / rate, solved for m.
        const double iv = 1 / v->rate, it = 1 / rate;
        const double w = sp.warmup;
        m = (c * iv + (E + w * (1 - kSkipCost) - kSkipCost * a) * it) / (iv + (1 - kSkipCost) * it);
    }
    if (!(m >= c && m < E)) return {};
    const int mb = static_cast<int>(m) / static_cast<int>(kSpillBlock) * static_cast<int>(kSpillBlock);
    const int min_take = sp.takeover == Takeover::always ? kSplitBlock : kMinTake;
    if (mb < v->claimed || mb <= v->begin || v->end - mb < min_take) return {};
    Part& q = sp.parts.emplace_back();
    q.begin = q.claimed = mb;
    q.end = v->end;
    q.spill.limit = 0;  // the memory kept before the temporary file belongs to the first parts
    aim(sp, q.spill, mb);
    v->end = mb;
    if (!v->rendering) return Start{&q, sp.r0, sp.noise0};
    return Start{&q, v->at, v->at_noise};
}

// A thread's work: its own part, then the ends of parts that lag behind.
void work(Split& sp, Start s) {
    std::vector<double> block(static_cast<std::size_t>(sp.block));
    for (;;) {
        Part* p = s.part;
        run_part(sp, std::move(s), block);
        double rate = 0;
        {
            std::lock_guard<std::mutex> g(sp.lock);
            rate = p->rate;
        }
        s = take_over(sp, rate);
        if (!s.part) return;
    }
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

// Boundaries under Takeover::always: the first part is an eighth of the rendering and the others
// share the rest, so that the first thread finishes early and takes over.
std::vector<int> uneven_boundaries(int N, int parts) {
    std::vector<int> b{0};
    const double first = N / 8.0;
    for (int k = 1; k < parts; ++k) {
        const double s = first + (N - first) * (k - 1) / (parts - 1);
        b.push_back(static_cast<int>(s) / static_cast<int>(kSpillBlock) * static_cast<int>(kSpillBlock));
    }
    b.push_back(N);
    return b;
}

// Check: the threads the rendering takes. One when it cannot be split (no warm-up makes a later
// start exact) or is too short for more threads to pay.
int split_threads(const synth::Renderer& r, int warmup, const SplitPolicy& policy) {
    if (warmup == 0 || !(r.N >= policy.min_seconds * r.tun.SR)) return 1;
    return std::max(1, policy.threads);
}

// Plan: n parts between the boundaries, each store aimed at its place in the target file and
// sharing the memory one rendering keeps before its temporary file. The memory of the stores the
// caller's parts held before (a caller that speaks again into the same parts) is reused: its pages
// are present already, where fresh memory would fault on every page.
void plan_parts(Split& sp, int n, bool huge_pages, std::vector<Spill>& old) {
    const int N = sp.r0.N;
    // Two parts by speed: the first goes to the end until the second's thread starts and sets the
    // seam between them (see place_late_seam).
    const bool late = n == 2 && sp.takeover == Takeover::by_speed;
    const std::vector<int> b = late                              ? std::vector<int>{0, N, N}
                               : sp.takeover == Takeover::always ? uneven_boundaries(N, n)
                                                                 : boundaries(N, n);
    std::vector<decltype(Spill::mem)> spare;
    for (Spill& s : old)
        if (s.mem.capacity() > 0) spare.push_back(std::move(s.mem));
    old.clear();
    // A short rendering touches few pages: a huge page would cost more (2 MB zeroed) than it saves.
    const bool big = static_cast<std::size_t>(N) * sizeof(std::int32_t) >= kHugeMin;
    std::shared_ptr<base::HugeArena> arena = huge_pages && big && spare.empty() ? base::huge_arena() : nullptr;
    const std::size_t share = static_cast<std::size_t>(n) * kSpillBlock;  // whole blocks per part
    const std::size_t limit = arena ? base::kHugePage / sizeof(std::int32_t) / share * kSpillBlock
                                    : kSpillSamples / static_cast<std::size_t>(n);
    for (int k = 0; k < n; ++k) {
        Part& p = sp.parts.emplace_back();
        p.begin = p.claimed = b[k];
        p.end = b[k + 1];
        p.spill.limit = limit;
        p.late = late && k == 1;
        aim(sp, p.spill, p.begin);
        if (!spare.empty()) {
            p.spill.mem = std::move(spare.back());
            p.spill.mem.clear();
            spare.pop_back();
        } else if (arena) {
            p.spill.mem = decltype(Spill::mem)(base::PopulatedAllocator<std::int32_t>(arena));
        }
        p.spill.mem.reserve(std::min(static_cast<std::size_t>(p.end - p.begin), p.spill.limit));
    }
}

// Render: the first part on the calling thread, every other on a thread of its own (or on the
// calling thread after the first, when no thread can be started); each thread then takes over the
// ends of parts that lag behind. Returns when all are done.
void render_parts(Split& sp) {
    // Taken before any thread starts: a takeover adds parts while the others are being started.
    std::vector<Part*> own;
    for (Part& p : sp.parts) own.push_back(&p);
    std::vector<std::thread> pool;
    std::vector<Part*> inline_parts;  // parts no thread could be started for
    for (std::size_t k = 1; k < own.size(); ++k) {
        try {
            pool.emplace_back(work, std::ref(sp), Start{own[k], sp.r0, sp.noise0});
        } catch (const std::system_error&) { inline_parts.push_back(own[k]); }
    }
    work(sp, Start{own[0], sp.r0, sp.noise0});
    for (Part* q : inline_parts) work(sp, Start{q, sp.r0, sp.noise0});
    for (std::thread& t : pool) t.join();
}

// The first part whose store failed: its errno set, and whether it was the target file's.
bool failed_part(const std::vector<Part*>& p, SpillTarget& target) {
    for (const Part* q : p) {
        if (q->err != 0) {
            target.failed = q->spill.out_error;
            errno = q->err;
            return true;
        }
    }
    return false;
}

// The first seam that does not match: that part is rendered again by continuing the part before
// it, to the end, and the parts after it are dropped.
void mend_seams(const Split& sp, std::vector<Part*>& p) {
    for (std::size_t k = 1; k < p.size(); ++k) {
        if (render_states_match(p[k - 1]->last, p[k]->first, 0)) continue;
        Part& q = *p[k];
        q.spill = Spill{};
        aim(sp, q.spill, q.begin);
        q.err = 0;
        synth::Renderer cont = p[k - 1]->last;
        synth::Noise cn = p[k - 1]->noise;
        std::vector<double> block(static_cast<std::size_t>(sp.block));
        if (!render_to(cont, sp.kl, cn, sp.r0.N, &q.spill, block)) q.err = errno != 0 ? errno : EIO;
        q.last = cont;
        q.noise = cn;
        p.resize(k + 1);
        return;
    }
}

// Hand over: the parts in the order of their samples, every seam checked, the stores moved into
// parts and the noise state after the last sample into noise. False with errno set when a store
// failed.
bool hand_over(Split& sp, std::vector<Spill>& parts, synth::Noise& noise, SpillTarget& target) {
    std::vector<Part*> p;
    for (Part& q : sp.parts)
        if (!q.empty) p.push_back(&q);
    std::sort(p.begin(), p.end(), [](const Part* x, const Part* y) { return x->begin < y->begin; });
    if (failed_part(p, target)) return false;
    mend_seams(sp, p);
    if (failed_part(p, target)) return false;
    parts.clear();
    for (Part* q : p) parts.push_back(std::move(q->spill));
    noise = p.back()->noise;
    return true;
}

}  // namespace

int late_seam(int N, int claimed, int warmup) {
    const double m = (N + static_cast<double>(claimed) + (1 - kSkipCost) * warmup) / (2 - kSkipCost);
    const int blk = static_cast<int>(kSpillBlock);
    const int claimed_up = (claimed + blk - 1) / blk * blk;
    const int b = std::max(static_cast<int>(std::min<double>(m, N)) / blk * blk, claimed_up);
    return N - b < kSplitBlock ? N : b;  // less than a step of the first is not worth a thread
}

bool render_split(const synth::Renderer& r, const prosody::KeyList& kl, synth::Noise& noise, const SplitPolicy& policy,
                  std::vector<Spill>& parts, SpillTarget& target, const RenderProgress& progress) {
    const int warmup = render_warmup(r, kl);
    const int n = split_threads(r, warmup, policy);
    const Takeover takeover = n > 1 ? policy.takeover : Takeover::never;
    Split sp{r, kl, noise, warmup, std::max(1, policy.block), takeover, {}, {}, false, target.fd, target.at};
    sp.progress = &progress;
    target.failed = false;
    plan_parts(sp, n, policy.huge_pages, parts);
    render_parts(sp);
    return hand_over(sp, parts, noise, target);
}

}  // namespace vorex::engine
