// Streamed speech: cuts the text into pieces (one in whole-text mode), renders each as speak does,
// and hands its samples over in chunks with the marks placed between them; in sentence mode with
// threads above 1, helper threads with their own engines render the pieces ahead of the caller's
// thread, which hands them over in order and replays their messages in that order.
#include "engine/stream.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/sentences.hpp"
#include "text/extended.hpp"
#include "text/front.hpp"

namespace vorex::engine {
namespace {

// Speech of the first piece, s, from which its rendering is split over the run's threads: nothing
// else renders yet, and the first sample waits for all of the piece (its peak sets the scale).
constexpr double kFirstPieceSplit = 1.5;

// Pieces rendered ahead of the one being handed over, per helper thread.
constexpr std::size_t kAheadPerThread = 2;

// The text as pieces: in sentence mode read piece by piece, else the text itself as one piece.
struct Pieces {
    SentenceReader reader;  // sentence mode
    std::string_view text;  // whole-text mode: the text
    bool sentences = false;
    bool given = false;  // a piece was given (an empty text still makes one)
    bool last = false;   // no piece is left
};

Pieces make_pieces(const Engine& e, std::string_view text) {
    Pieces p;
    p.sentences = e.sentences;
    if (p.sentences) p.reader = sentence_reader(text, e.extended, e.dialect, e.lexicon);
    p.text = text;
    return p;
}

// The next piece (valid until the next call); false when none is left.
bool next_piece(Pieces& p, std::string_view& piece) {
    if (p.last) return false;
    if (!p.sentences) {
        piece = p.text;
        p.given = p.last = true;
        return true;
    }
    if (!next_sentence(p.reader, piece)) {
        p.last = true;
        if (p.given) return false;
        piece = {};
    }
    p.given = true;
    return true;
}

// No piece is left (false when the reading has not gone far enough to tell).
bool pieces_over(const Pieces& p) {
    return p.last || !p.sentences || (p.reader.whole && p.reader.from >= p.reader.sx.size());
}

// Bytes of the text the pieces come from, and of those read up to the last piece given.
std::size_t pieces_total(const Pieces& p) { return p.sentences ? reader_total(p.reader) : p.text.size(); }
std::size_t pieces_done(const Pieces& p) {
    if (pieces_over(p)) return pieces_total(p);
    return std::min(p.reader.at, pieces_total(p));
}

// Words of a stretch of text as speech reads it (the extended reading when on).
std::size_t count_words(std::string_view s, bool extended, const config::Tuning& tu, text::FrontBuffers& buf) {
    text::Segments seg;
    if (extended) {
        text::parse(text::read_extended(s), pauses(tu), buf, seg, Messages{});
    } else {
        text::parse(s, pauses(tu), buf, seg, Messages{});
    }
    return buf.words.size();
}

// For each mark (sorted), the number of words of the text before it: the index of the word whose
// start reports it.
std::vector<std::size_t> mark_words(const Engine& e, std::string_view text, const std::vector<TextMark>& marks) {
    std::vector<std::size_t> words;
    text::FrontBuffers buf;
    std::size_t from = 0, count = 0;
    for (const TextMark& m : marks) {
        const std::size_t at = std::min(m.at, text.size());
        if (at > from) count += count_words(text.substr(from, at - from), e.extended, e.voice.tuning, buf);
        from = std::max(from, at);
        words.push_back(count);
    }
    return words;
}

// What a rendered piece left: its speech and the lines it said, replayed when it is handed over.
struct Rendered {
    Speech sp;
    bool ok = false;
    std::vector<std::pair<MsgKind, std::string>> lines;
    std::size_t upto = 0;   // bytes of the text read when this piece was cut (all of it for the last)
    std::size_t total = 0;  // bytes of the text
};

void keep_line(void* ctx, MsgKind kind, std::string_view line) {
    static_cast<Rendered*>(ctx)->lines.emplace_back(kind, std::string(line));
}

// Renders one piece with engine w (its messages kept in r), cut over threads as policy says.
void render_piece(Engine& w, const Pieces& p, std::string_view piece, double speed, double f0, bool words,
                  const Messages& msgs, const SplitPolicy& policy, Rendered& r) {
    r.sp.want_words = words;
    r.ok = p.sentences ? speak_read(w, piece, false, speed, f0, r.sp, msgs, policy)
                       : speak(w, piece, speed, f0, r.sp, msgs, policy);
    r.ok = r.ok && speech_rewind(r.sp, msgs);
}

// The caller's side: hands the pieces over in order with their words and marks.
struct Emitter {
    const StreamSinks& out;
    const Messages& msgs;
    std::vector<TextMark> marks;
    std::vector<std::size_t> mark_word{};  // index of the word that reports each mark
    std::size_t placed = 0;                // marks whose sample is known
    std::size_t told = 0;                  // marks handed over
    std::vector<std::uint64_t> mark_at{};  // sample of each placed mark
    std::uint64_t written = 0;             // samples handed over
    std::size_t words_before = 0;          // words of the pieces handed over
    std::function<void()> after_chunk{};   // called once, after the next chunk is handed over
    double seconds = 0;                    // lengths of the pieces handed over, s

    void tell_marks(std::uint64_t upto) {
        for (; told < placed && mark_at[told] <= upto; ++told)
            if (out.mark) out.mark(marks[told].name, mark_at[told]);
    }
    // Places the marks reported by a word of this piece.
    void place(const Speech& sp) {
        for (; placed < marks.size() && mark_word[placed] < words_before + sp.words.size(); ++placed) {
            const std::size_t k = mark_word[placed];
            mark_at.push_back(written + (k >= words_before ? sp.words[k - words_before].start : 0));
        }
    }
    // One chunk of samples, cut at the chunk size and at the places of marks.
    bool chunk(std::span<const std::int16_t> pcm) {
        while (!pcm.empty()) {
            tell_marks(written);
            std::size_t n = std::min(pcm.size(), kStreamChunk);
            if (told < placed) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, mark_at[told] - written));
            if (!out.pcm(pcm.first(n))) return false;
            written += n;
            if (after_chunk) std::exchange(after_chunk, nullptr)();
            pcm = pcm.subspan(n);
        }
        return true;
    }
    StreamEnd piece(Rendered& r) {
        for (const auto& [kind, line] : r.lines) say(msgs, kind, "%s", line.c_str());
        if (!r.ok) return StreamEnd::failed;
        place(r.sp);
        if (out.word)
            for (const WordTime& w : r.sp.words) out.word(WordTime{w.word, written + w.start, written + w.end});
        words_before += r.sp.words.size();
        switch (speech_pcm(r.sp, msgs, [this](std::span<const std::int16_t> pcm) { return chunk(pcm); })) {
        case PcmEnd::done:
            seconds += r.sp.seconds;
            if (out.progress) out.progress(StreamProgress{r.upto, r.total, written, seconds});
            return StreamEnd::done;
        case PcmEnd::stopped: return StreamEnd::stopped;
        case PcmEnd::failed: break;
        }
        return StreamEnd::failed;
    }
    void finish() {
        for (; placed < marks.size(); ++placed) mark_at.push_back(written);
        tell_marks(written);
    }
};

// Pieces rendered ahead by helper threads, handed to the caller in order.
struct Ahead {
    explicit Ahead(Pieces& p) : pieces(p) {}
    std::mutex m;
    std::condition_variable cv;
    Pieces& pieces;
    std::map<std::size_t, Rendered> done;  // rendered, not yet taken
    std::vector<Speech> spare;             // speeches handed over: their memory serves later pieces
    std::size_t claimed = 0;               // pieces handed to helpers
    std::size_t taken = 0;                 // pieces the caller took
    std::size_t window = 1;                // pieces claimed past the last taken, at most
    bool last = false;                     // no piece is left to claim
    bool stop = false;                     // the caller is done
};

void helper(Ahead& a, Engine w, double speed, double f0, bool words) {
    w.threads = 1;
    for (;;) {
        std::string piece;  // a copy: the reader's text grows while this one renders
        std::size_t k = 0;
        Rendered r;
        {
            std::unique_lock lock(a.m);
            a.cv.wait(lock, [&] { return a.stop || a.last || a.claimed < a.taken + a.window; });
            if (a.stop || a.last) return;
            std::string_view next;
            if (!next_piece(a.pieces, next)) {
                a.last = true;
                a.cv.notify_all();
                return;
            }
            k = a.claimed++;
            piece = next;
            r.upto = pieces_done(a.pieces);
            r.total = pieces_total(a.pieces);
            if (!a.spare.empty()) {
                r.sp = std::move(a.spare.back());
                a.spare.pop_back();
            }
        }
        w.msgs.fn = keep_line;
        w.msgs.ctx = &r;
        render_piece(w, a.pieces, piece, speed, f0, words, w.msgs, SplitPolicy{1}, r);
        std::lock_guard lock(a.m);
        a.done.emplace(k, std::move(r));
        a.cv.notify_all();
    }
}

// Hands first (rendered on the caller's thread) over and, once its first chunk is out, starts
// helper threads that render the pieces after it; then hands those over in order. When no helper
// thread can be started the caller's thread renders them itself.
StreamEnd run_ahead(Engine& e, int threads, Pieces& pieces, double speed, double f0, bool words, Emitter& em,
                    Rendered& first) {
    Ahead a(pieces);
    const auto helpers = static_cast<std::size_t>(threads);
    a.window = helpers * kAheadPerThread;
    std::vector<std::thread> pool;
    const auto start = [&] {
        for (std::size_t k = 0; k < helpers; ++k) {
            try {
                pool.emplace_back(helper, std::ref(a), e, speed, f0, words);
            } catch (const std::system_error&) { break; }
        }
    };
    em.after_chunk = start;
    StreamEnd end = em.piece(first);
    if (em.after_chunk) std::exchange(em.after_chunk, nullptr)();  // a piece without samples
    std::string_view piece;
    while (end == StreamEnd::done && pool.empty() && next_piece(pieces, piece)) {
        render_piece(e, pieces, piece, speed, f0, words, em.msgs, SplitPolicy{1}, first);
        first.upto = pieces_done(pieces);
        first.total = pieces_total(pieces);
        end = em.piece(first);
    }
    while (end == StreamEnd::done && !pool.empty()) {
        Rendered r;
        {
            std::unique_lock lock(a.m);
            a.cv.wait(lock, [&] { return a.done.count(a.taken) != 0 || (a.last && a.claimed == a.taken); });
            const auto it = a.done.find(a.taken);
            if (it == a.done.end()) break;
            r = std::move(it->second);
            a.done.erase(it);
            ++a.taken;
            a.cv.notify_all();
        }
        end = em.piece(r);
        std::lock_guard lock(a.m);
        a.spare.push_back(std::move(r.sp));
    }
    {
        std::lock_guard lock(a.m);
        a.stop = true;
        a.cv.notify_all();
    }
    for (std::thread& t : pool) t.join();
    return end;
}

}  // namespace

StreamEnd speak_stream(Engine& e, std::string_view text, double speed, double f0, std::vector<TextMark> marks,
                       const StreamSinks& out, const Messages& msgs) {
    std::stable_sort(marks.begin(), marks.end(), [](const TextMark& a, const TextMark& b) { return a.at < b.at; });
    Emitter em{out, msgs, std::move(marks)};
    em.mark_word = mark_words(e, text, em.marks);
    const bool words = !em.marks.empty() || static_cast<bool>(out.word);
    Pieces pieces = make_pieces(e, text);
    // The first piece renders with every core to itself (split over the run's threads: the bytes of
    // one thread), so that it comes out as soon as a piece can; with threads above 1, helper threads
    // then render the later ones. Those render on one thread each, whatever the run's count: a
    // short rendering would gain little from more, and the run's threads render pieces side by side.
    const int threads = e.threads;
    StreamEnd end = StreamEnd::done;
    bool ahead = pieces.sentences && threads > 1;
    std::string_view piece;
    Rendered r;  // its messages go straight to the call's sink; its memory serves every piece
    bool first = true;
    while (end == StreamEnd::done && next_piece(pieces, piece)) {
        SplitPolicy policy = !pieces.sentences ? SplitPolicy{threads}
                             : ahead           ? SplitPolicy{threads, kFirstPieceSplit}
                                               : SplitPolicy{1};
        // Nothing is heard before the first piece is whole: its stores fault as little as they can.
        policy.huge_pages = pieces.sentences && std::exchange(first, false);
        render_piece(e, pieces, piece, speed, f0, words, msgs, policy, r);
        r.upto = pieces_done(pieces);
        r.total = pieces_total(pieces);
        if (ahead && r.ok && !pieces_over(pieces)) {
            ahead = false;
            end = run_ahead(e, threads, pieces, speed, f0, words, em, r);
            break;
        }
        end = em.piece(r);
    }
    if (end == StreamEnd::done) em.finish();
    return end;
}

}  // namespace vorex::engine
