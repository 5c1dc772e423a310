// Rendering one utterance on several threads: the samples are cut into consecutive parts, each
// rendered by its own thread into its own spill store. A part other than the first starts from a
// renderer skipped ahead to a little before its first sample (exact pitch, phase, noise and
// frication state) and warmed up until the cascade has forgotten its rest state; each seam is then
// checked against the state the previous part ended with, to the bit, and a part whose start does
// not match is rendered again by continuing the previous one: any number of threads gives the
// bytes of one thread. A thread that finishes its part while another still has much to do takes
// over the end of that part, from the state the other reached, so threads on cores of different
// speeds still finish together; with two threads the seam between them is set when the second one
// starts, so that a thread slow to start costs nothing. No run-long state; the threads share only the key list, the
// starting renderer (both read-only) and the parts, under one lock.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/spill.hpp"
#include "prosody/keys.hpp"
#include "synth/noise.hpp"
#include "synth/renderer.hpp"

namespace vorex::engine {

// When a thread that has finished takes over the end of another thread's part: when it would
// finish sooner that way (by the speeds measured so far), never, or always when the rest is long
// enough to split (tests use the last two).
enum class Takeover { by_speed, never, always };

inline constexpr int kSplitBlock = 4096;  // samples rendered per step (32 KB, stays in the cache)

// How a rendering is cut over threads. Speech uses the engine's thread count and the defaults;
// tests lower min_seconds and choose the takeover and the step to reach every path with short texts.
struct SplitPolicy {
    int threads = 1;                         // threads the rendering may use (1: the calling thread only)
    double min_seconds = 12;                 // shorter renderings use one thread: more would cost more than they save
    Takeover takeover = Takeover::by_speed;  // when a thread that has finished helps one that lags
    int block = kSplitBlock;  // samples each thread renders per step, 1 or more (any gives the same bytes)
    // The stores' memory in one huge page (for renderings of about 6 s or more), where they keep
    // up to its size before any temporary file: far fewer page faults for a rendering whose first
    // sample is awaited, for up to 2 MB.
    bool huge_pages = false;
};

// The file the samples will be written to, when it is open already: its descriptor (-1: none) and
// the byte offset of sample 0 there; the stores keep the upper halves of their samples past memory
// in it (see Spill). failed comes back true when the failure reported was that file's.
struct SpillTarget {
    int fd = -1;
    std::int64_t at = 0;
    bool failed = false;
};

// How far a rendering is: the samples its parts have rendered so far and the samples in all.
using RenderProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// With two threads the second part's seam is set when its thread starts (however long that took):
// the sample, a multiple of kSpillBlock at or after what the first part has claimed, where both
// would finish together, the first going on from claimed, the second skipping (at a fraction of
// the cost of rendering) to a warm-up of `warmup` samples before the seam and rendering from there
// to N; N when the second part would get less than kSplitBlock samples.
int late_seam(int N, int claimed, int warmup);

// Renders r (standing at sample 0) into parts, on at most policy.threads threads (one when the
// rendering is shorter than policy.min_seconds or cannot be split); noise is the state at sample 0
// and comes back as the state after the last sample. progress (when set) is called on the calling
// thread after each block of the first part. False with errno set when a temporary or the target
// file fails.
bool render_split(const synth::Renderer& r, const prosody::KeyList& kl, synth::Noise& noise, const SplitPolicy& policy,
                  std::vector<Spill>& parts, SpillTarget& target, const RenderProgress& progress = {});

}  // namespace vorex::engine
