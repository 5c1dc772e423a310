// The batch mode: the main thread reads the list line by line, hands the lines of its shard to a
// pool of workers through a bounded queue and prints their results in input order; each worker owns
// an engine (a copy of the base voice) and a cache of the voices its lines name. A WAV is written
// under a temporary name in its directory and renamed when complete.
#include "cli/batch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/messages.hpp"
#include "base/utf8.hpp"
#include "cli/jobs.hpp"
#include "cli/json.hpp"
#include "cli/stream_out.hpp"
#include "cli/voices.hpp"
#include "config/number.hpp"
#include "config/reading.hpp"
#include "config/voice.hpp"
#include "engine/engine.hpp"
#include "engine/speech.hpp"
#include "engine/ssml_speech.hpp"
#include "engine/stream.hpp"

namespace vorex::cli {
namespace {

constexpr const char* kMsgUsage =
    "uso: vorex --batch lista.jsonl|- DIR [-j N] [--shard K/N] [--resume] [-c voz.vrx] "
    "[--lectura-extendida]\n";
constexpr const char* kMsgBadShard = "valor de --shard inválido: %s (debe ser K/N con 0 <= K < N)\n";
constexpr const char* kMsgNoList = "no se puede leer la lista %s: %s\n";
constexpr const char* kMsgNoDir = "no se puede crear el directorio %s: %s\n";
constexpr const char* kMsgNoMemory = "memoria insuficiente";
constexpr const char* kMsgBadDialect = "\"dialect\" debe ser \"es-ES\" o \"es-419\"";

constexpr const char* kMsgNoText = "falta \"text\"";
constexpr const char* kMsgUnknownKey =
    "clave desconocida: %s (se admiten text, file, speed, f0, voice, lectura, sentences, word_times, ssml, lexicon, dialect)";
constexpr const char* kMsgWantBool = "\"%s\" debe ser true o false";
constexpr const char* kMsgWantString = "\"%s\" debe ser un texto";
constexpr const char* kMsgWantNumber = "\"%s\" debe ser un número";
constexpr const char* kMsgBadReading = "\"lectura\" debe ser %s";
constexpr const char* kMsgFileAbsolute = "archivo %s: debe ser una ruta relativa dentro de DIR";
constexpr const char* kMsgFileDots = "archivo %s: no puede contener \"..\"";
constexpr const char* kMsgFileWav = "archivo %s: debe terminar en \".wav\"";
constexpr const char* kMsgFileNul = "archivo %s: contiene un byte nulo";
constexpr const char* kMsgFileOutside = "archivo %s: sale de DIR por un enlace simbólico";
constexpr const char* kMsgFileTwice = "archivo %s: ya lo escribe la línea %ld";

constexpr std::size_t kLinesPerWorker = 4;  // lines in flight per worker: keeps workers busy, memory bounded

// ---- one line of the list ----

std::string take_string(const JsonField& f, std::optional<std::string>& slot) {
    if (f.kind == JsonKind::null) return "";
    if (f.kind != JsonKind::string) return format(kMsgWantString, f.key.c_str());
    slot = f.text;
    return "";
}

std::string take_number(const JsonField& f, std::optional<double>& slot) {
    if (f.kind == JsonKind::null) return "";
    if (f.kind != JsonKind::number) return format(kMsgWantNumber, f.key.c_str());
    slot = config::read_number(f.text);  // the command line's reading of a number
    return "";
}

std::string set_text(const JsonField& f, BatchLine& l) {
    if (f.kind != JsonKind::string) return format(kMsgWantString, "text");
    l.text = f.text;
    return "";
}
std::string set_file(const JsonField& f, BatchLine& l) { return take_string(f, l.file); }
std::string set_speed(const JsonField& f, BatchLine& l) { return take_number(f, l.speed); }
std::string set_f0(const JsonField& f, BatchLine& l) { return take_number(f, l.f0); }
std::string set_voice(const JsonField& f, BatchLine& l) { return take_string(f, l.voice); }
std::string set_lexicon(const JsonField& f, BatchLine& l) { return take_string(f, l.lexicon); }
std::string set_dialect(const JsonField& f, BatchLine& l) {
    if (f.kind == JsonKind::null) return "";
    if (f.kind != JsonKind::string || !text::dialect_named(f.text)) return kMsgBadDialect;
    l.dialect = f.text;
    return "";
}
std::string set_reading(const JsonField& f, BatchLine& l) {
    if (f.kind == JsonKind::null) return "";
    const std::optional<bool> on = f.kind == JsonKind::string ? config::reading_of(f.text) : std::nullopt;
    if (!on) return format(kMsgBadReading, config::kReadingWordList);
    l.extended = *on;
    return "";
}

std::string take_bool(const JsonField& f, bool& slot) {
    if (f.kind == JsonKind::null) return "";
    if (f.kind != JsonKind::boolean) return format(kMsgWantBool, f.key.c_str());
    slot = f.flag;
    return "";
}
std::string set_sentences(const JsonField& f, BatchLine& l) {
    bool on = false;
    std::string err = take_bool(f, on);
    if (err.empty() && f.kind == JsonKind::boolean) l.sentences = on;
    return err;
}
std::string set_word_times(const JsonField& f, BatchLine& l) { return take_bool(f, l.word_times); }
std::string set_ssml(const JsonField& f, BatchLine& l) { return take_bool(f, l.ssml); }

struct KeyRule {
    std::string_view key;
    std::string (*apply)(const JsonField&, BatchLine&);
};
// The keys a JSON line may have; any other key is an error for that line, so a typo ("fiel")
// is reported instead of silently ignored.
// clang-format off
inline constexpr KeyRule kKeys[] = {
    {"text", set_text},   {"file", set_file},   {"speed", set_speed},
    {"f0", set_f0},       {"voice", set_voice}, {"lectura", set_reading},
    {"sentences", set_sentences}, {"word_times", set_word_times}, {"ssml", set_ssml},
    {"lexicon", set_lexicon}, {"dialect", set_dialect},
};
// clang-format on

std::string apply_field(const JsonField& f, BatchLine& out) {
    for (const KeyRule& r : kKeys)
        if (r.key == f.key) return r.apply(f, out);
    return format(kMsgUnknownKey, json_quote(f.key).c_str());
}

// ---- output paths ----

bool ends_with_wav(std::string_view name) { return name.size() > 4 && name.ends_with(".wav"); }

// The directory part of name ("" when none) and its last part.
std::pair<std::string, std::string> split_name(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) return {"", name};
    return {name.substr(0, slash), name.substr(slash + 1)};
}

// True when path is root or below it (both canonical).
bool inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    const std::string p = path.string(), r = root.string();
    if (p == r) return true;
    const std::string prefix = r.ends_with('/') ? r : r + "/";
    return p.starts_with(prefix);
}

}  // namespace

std::string read_batch_line(std::string_view line, BatchLine& out) {
    out = BatchLine{};
    if (!line.starts_with('{')) {
        out.text = line;
        return "";
    }
    std::vector<JsonField> fields;
    std::string err = read_object(line, fields);
    if (!err.empty()) return err;
    bool has_text = false;
    for (const JsonField& f : fields) {
        if (err = apply_field(f, out); !err.empty()) return err;
        has_text = has_text || f.key == "text";
    }
    return has_text ? "" : kMsgNoText;
}

std::string check_file_name(std::string_view name) {
    const std::string q = json_quote(name);
    if (name.find('\0') != std::string_view::npos) return format(kMsgFileNul, q.c_str());
    if (name.starts_with('/')) return format(kMsgFileAbsolute, q.c_str());
    if (name.find("..") != std::string_view::npos) return format(kMsgFileDots, q.c_str());
    if (!ends_with_wav(name)) return format(kMsgFileWav, q.c_str());
    return "";
}

namespace {

// ---- the run's options ----

struct BatchArgs {
    std::string list;                  // the list file, "-" for standard input
    std::string dir;                   // output directory, made when missing
    unsigned jobs = 1;                 // worker threads: -j, 1..kMaxJobs; one per core without it
    unsigned shard = 0, shards = 1;    // this run takes the lines n with (n - 1) % shards == shard
    bool resume = false;               // a line whose file exists is skipped
    std::optional<std::string> voice;  // -c
    bool extended = false;             // --lectura-extendida
    bool sentences = false;            // --sentences
};

// A whole decimal number in [lo, hi] (no sign, no spaces).
std::optional<unsigned long> whole(std::string_view s, unsigned long lo, unsigned long hi) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    unsigned long v = 0;
    for (const char c : s) {
        if (!is_digit(c)) return std::nullopt;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

bool parse_shard(std::string_view s, BatchArgs& a) {
    const std::size_t slash = s.find('/');
    if (slash == std::string_view::npos) return false;
    const auto n = whole(s.substr(slash + 1), 1, 999999999);
    const auto k = whole(s.substr(0, slash), 0, 999999999);
    if (!n || !k || *k >= *n) return false;
    a.shard = static_cast<unsigned>(*k);
    a.shards = static_cast<unsigned>(*n);
    return true;
}

// Walks the arguments; nullopt after a message on standard error.
std::optional<BatchArgs> walk_batch(const std::vector<std::string>& args) {
    BatchArgs a;
    a.jobs = static_cast<unsigned>(default_jobs(std::thread::hardware_concurrency()));
    bool have_paths = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_next = i + 1 < args.size();
        if (arg == "--batch" && i + 2 < args.size() && !have_paths) {
            a.list = args[++i];
            a.dir = args[++i];
            have_paths = true;
        } else if (arg == "-j" && has_next) {
            const std::optional<int> j = parse_jobs(args[++i]);
            if (!j) {
                std::fprintf(stderr, kMsgBadJobs, args[i].c_str(), kMaxJobs);
                return std::nullopt;
            }
            a.jobs = static_cast<unsigned>(*j);
        } else if (arg == "--shard" && has_next) {
            if (!parse_shard(args[++i], a)) {
                std::fprintf(stderr, kMsgBadShard, args[i].c_str());
                return std::nullopt;
            }
        } else if (arg == "--resume") {
            a.resume = true;
        } else if (arg == "-c" && has_next) {
            a.voice = args[++i];
        } else if (arg == "--lectura-extendida") {
            a.extended = true;
        } else if (arg == "--sentences") {
            a.sentences = true;
        } else {
            have_paths = false;  // an unknown or incomplete argument: show the usage
            break;
        }
    }
    if (!have_paths) {
        std::fputs(kMsgUsage, stderr);
        return std::nullopt;
    }
    return a;
}

// ---- the work shared by the main thread and the workers ----

struct Job {
    std::size_t seq = 0;  // position among the lines handed out
    long line = 0;        // physical line number, 1-based
    std::string raw;      // the line without its end
    long twice_of = 0;    // an earlier line that names the same file (0: none)
};

struct Result {
    std::string json;  // the output line, with its '\n'
    bool failed = false;
};

struct Queue {
    std::mutex m;
    std::condition_variable work;  // a job was queued or the list ended
    std::condition_variable done;  // a result arrived
    std::deque<Job> todo;
    std::map<std::size_t, Result> results;
    bool closed = false;  // no more jobs will come
};

// What every worker reads and nobody changes while they run.
struct Run {
    const BatchArgs& args;
    const BatchEnv& env;
    const config::Voice& base;     // -c's voice with the environment layer, resolved
    const text::Lexicon& lexicon;  // VOREX_LEXICON's, for lines without their own
    std::filesystem::path root;    // DIR, canonical
    mode_t mode = 0644;            // permissions of a new WAV (0666 less the umask)
};

// Where a worker's engine reports: errors are gathered for the line's JSON, the rest goes to
// standard error prefixed with the list name and line number.
struct LineSink {
    const std::string* list = nullptr;
    long line = 0;
    std::string errors;  // the line's error messages, joined by "; ", without newlines
};

void line_sink(void* ctx, MsgKind kind, std::string_view text) {
    auto* s = static_cast<LineSink*>(ctx);
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (kind == MsgKind::error) {
        if (!s->errors.empty()) s->errors += "; ";
        s->errors.append(text);
        return;
    }
    // One write per line, so lines of different workers do not mix.
    const std::string out = *s->list + ":" + std::to_string(s->line) + ": " + std::string(text) + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
}

struct Worker {
    std::unique_ptr<engine::Engine> engine = std::make_unique<engine::Engine>();
    std::map<std::string, config::Voice> voices;    // voices read for "voice", by path
    std::optional<std::string> loaded;              // the "voice" now in the engine; nullopt: the base
    std::map<std::string, text::Lexicon> lexicons;  // lexicons read for "lexicon", by path
    std::optional<std::string> lexicon;             // the "lexicon" now in the engine; nullopt: the run's
    LineSink sink;
    engine::Speech speech;  // the last line's speech: its memory serves the next one
};

std::string ok_json(long line, const std::string& file, double seconds) {
    return format("{\"line\": %ld, \"file\": %s, \"seconds\": %.2f}\n", line, json_quote(file).c_str(), seconds);
}
std::string skip_json(long line, const std::string& file) {
    return format("{\"line\": %ld, \"file\": %s, \"skipped\": true}\n", line, json_quote(file).c_str());
}
std::string error_json(long line, const std::string& msg) {
    return format("{\"line\": %ld, \"error\": %s}\n", line, json_quote(msg).c_str());
}

std::string marks_json(const std::vector<std::pair<std::string, std::uint64_t>>& marks) {
    std::string s = "[";
    for (const auto& [name, at] : marks)
        s += (s.size() > 1 ? ", " : "") +
             format("{\"name\": %s, \"sample\": %llu}", json_quote(name).c_str(), static_cast<unsigned long long>(at));
    return s + "]";
}
std::string words_json(const std::vector<engine::WordTime>& words) {
    std::string s = "[";
    for (const engine::WordTime& w : words)
        s += (s.size() > 1 ? ", " : "") + format("{\"word\": %s, \"start\": %llu, \"end\": %llu}",
                                                 json_quote(w.word).c_str(), static_cast<unsigned long long>(w.start),
                                                 static_cast<unsigned long long>(w.end));
    return s + "]";
}

// Puts the voice of the line into the worker's engine. False after an error message.
bool load_voice(Worker& w, const Run& run, const std::optional<std::string>& path) {
    engine::Engine& e = *w.engine;
    if (w.loaded == path) return true;
    if (!path) {
        e.voice = run.base;
    } else {
        auto it = w.voices.find(*path);
        if (it == w.voices.end()) {
            std::string err;
            const std::string file = voice_file(*path, run.env.voices_dir, err);
            config::Voice v;
            if (file.empty()) {
                say(e.msgs, MsgKind::error, "%s", err.c_str());
                return false;
            }
            if (!config::load_voice(v, file, run.env.env, e.msgs)) {
                say_errno(e.msgs, file, errno);
                return false;
            }
            it = w.voices.emplace(*path, std::move(v)).first;
        }
        e.voice = it->second;
    }
    w.loaded = path;
    return true;
}

// Puts the lexicon of the line into the worker's engine. False after an error message.
bool load_lexicon(Worker& w, const Run& run, const std::optional<std::string>& path) {
    engine::Engine& e = *w.engine;
    if (w.lexicon == path) return true;
    if (!path) {
        e.lexicon = run.lexicon;
    } else {
        auto it = w.lexicons.find(*path);
        if (it == w.lexicons.end()) {
            text::Lexicon lex;
            if (!text::read_lexicon(lex, *path, e.msgs)) {
                say_errno(e.msgs, *path, errno);
                return false;
            }
            it = w.lexicons.emplace(*path, std::move(lex)).first;
        }
        e.lexicon = it->second;
    }
    w.lexicon = path;
    return true;
}

// The final path of name inside DIR, checked: its directory exists and lies inside DIR, and the
// name itself is no symbolic link. False after an error message.
bool target_path(const Run& run, const std::string& name, const Messages& msgs, std::filesystem::path& out) {
    const auto [sub, base] = split_name(name);
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::canonical(run.root / sub, ec);
    if (ec) {
        say_errno(msgs, name, ec.value());
        return false;
    }
    out = parent / base;
    struct stat st {};
    const bool link = lstat(out.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    if (!inside(parent, run.root) || link) {
        say(msgs, MsgKind::error, "%s\n", format(kMsgFileOutside, json_quote(name).c_str()).c_str());
        return false;
    }
    return true;
}

// Writes the rendered speech to a temporary file beside path, then renames it to path.
bool write_atomic(const Run& run, const std::filesystem::path& path, engine::Speech& sp, const Messages& msgs) {
    std::string tmp = (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        say_errno(msgs, tmp, errno);
        return false;
    }
    fchmod(fd, run.mode);  // mkstemp makes the file 0600; a WAV gets what the command line gives it
    close(fd);
    if (!engine::write_speech_file(tmp, sp, msgs)) {
        unlink(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        say_errno(msgs, path.string(), errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

// A line in sentence mode or with word times: rendered as it streams into a temporary file beside
// path, renamed to path when complete; the result line also holds the word times when asked, and
// the marks when the text had any.
Result streamed_line(Worker& w, const Run& run, long line, const std::string& name, const std::filesystem::path& path,
                     const std::function<engine::StreamEnd(const engine::StreamSinks&)>& speak, bool words) {
    engine::Engine& e = *w.engine;
    const LineSink& sink = w.sink;
    std::string tmp = (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        say_errno(e.msgs, tmp, errno);
        return Result{error_json(line, sink.errors), true};
    }
    fchmod(fd, run.mode);
    close(fd);
    StreamResult res;
    res.want_words = words;
    bool ok = stream_speech_to_file(e, speak, tmp, false, res);
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        say_errno(e.msgs, path.string(), errno);
        ok = false;
    }
    if (!ok) {
        unlink(tmp.c_str());
        return Result{error_json(line, sink.errors), true};
    }
    std::string json = ok_json(line, name, res.seconds);
    json.resize(json.size() - 2);  // the closing "}\n" comes after the lists
    if (!res.marks.empty()) json += ", \"marks\": " + marks_json(res.marks);
    if (words) json += ", \"word_times\": " + words_json(res.words);
    return Result{json + "}\n", false};
}

// One line, start to end; its JSON result.
Result render_line(Worker& w, const Run& run, const Job& job) {
    engine::Engine& e = *w.engine;
    w.sink.line = job.line;
    w.sink.errors.clear();
    const auto failed = [&](const std::string& msg) { return Result{error_json(job.line, msg), true}; };
    BatchLine l;
    if (std::string err = read_batch_line(job.raw, l); !err.empty()) return failed(err);
    const std::string name = l.file ? *l.file : format("%06ld.wav", job.line);
    if (std::string err = check_file_name(name); !err.empty()) return failed(err);
    if (job.twice_of != 0) return failed(format(kMsgFileTwice, json_quote(name).c_str(), job.twice_of));
    std::filesystem::path path;
    if (!target_path(run, name, e.msgs, path)) return failed(w.sink.errors);
    struct stat st {};
    if (run.args.resume && stat(path.c_str(), &st) == 0) return Result{skip_json(job.line, name), false};
    if (!load_voice(w, run, l.voice)) return failed(w.sink.errors);
    if (!load_lexicon(w, run, l.lexicon)) return failed(w.sink.errors);
    e.extended = l.extended.value_or(run.args.extended || run.env.extended);
    e.sentences = l.sentences.value_or(run.args.sentences || run.env.sentences);
    e.dialect = l.dialect ? *text::dialect_named(*l.dialect) : text::Dialect::es419;
    const double speed = l.speed.value_or(e.voice.tuning.G_SPEED);
    const double f0 = l.f0.value_or(e.voice.tuning.G_F0);
    const std::string_view text = until_nul(l.text);
    if (l.ssml) {
        const auto items = engine::read_ssml(e, text, e.msgs);
        if (!items) return failed(w.sink.errors);
        const auto speak = [&](const engine::StreamSinks& s) { return engine::speak_ssml(e, *items, speed, f0, s); };
        return streamed_line(w, run, job.line, name, path, speak, l.word_times);
    }
    if (e.sentences || l.word_times) {
        const auto speak = [&](const engine::StreamSinks& s) {
            return engine::speak_stream(e, text, speed, f0, {}, s);
        };
        return streamed_line(w, run, job.line, name, path, speak, l.word_times);
    }
    engine::Speech& sp = w.speech;
    if (!engine::speak(e, text, speed, f0, sp) || !write_atomic(run, path, sp, e.msgs)) return failed(w.sink.errors);
    return Result{ok_json(job.line, name, sp.seconds), false};
}

void work(Queue& q, const Run& run) {
    Worker w;
    w.sink.list = &run.args.list;
    w.engine->msgs = Messages{line_sink, &w.sink, run.env.show, run.env.debug};
    w.engine->voice = run.base;  // what loaded == nullopt stands for
    w.engine->lexicon = run.lexicon;
    w.engine->find_voice = voice_finder(run.env.voices_dir, run.env.env);  // "ssml" lines' <voice name>
    for (;;) {
        Job job;
        {
            std::unique_lock lock(q.m);
            q.work.wait(lock, [&] { return !q.todo.empty() || q.closed; });
            if (q.todo.empty()) return;
            job = std::move(q.todo.front());
            q.todo.pop_front();
        }
        Result r;
        try {
            r = render_line(w, run, job);
        } catch (const std::bad_alloc&) {
            r = Result{error_json(job.line, kMsgNoMemory), true};
        } catch (const std::length_error&) { r = Result{error_json(job.line, kMsgNoMemory), true}; }
        std::lock_guard lock(q.m);
        q.results.emplace(job.seq, std::move(r));
        q.done.notify_all();
    }
}

// ---- the main thread: reading and printing ----

// Prints results in order while the next one is ready, or until fewer than keep lines are in
// flight (waiting for them). Returns false when any printed line failed.
bool print_results(Queue& q, std::size_t& printed, std::size_t handed, std::size_t keep) {
    bool ok = true;
    for (;;) {
        Result r;
        {
            std::unique_lock lock(q.m);
            if (printed == handed) return ok;
            const bool must_wait = handed - printed > keep;
            if (must_wait) q.done.wait(lock, [&] { return q.results.count(printed) != 0; });
            auto it = q.results.find(printed);
            if (it == q.results.end()) return ok;
            r = std::move(it->second);
            q.results.erase(it);
        }
        std::fputs(r.json.c_str(), stdout);
        std::fflush(stdout);  // a reader of the stream sees each line as soon as it is ready
        ok = ok && !r.failed;
        ++printed;
    }
}

// One line of f without its '\n' (nor one '\r' before it). False at the end of the input.
bool next_line(std::FILE* f, std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::getc(f)) != EOF && c != '\n') line += static_cast<char>(c);
    if (line.ends_with('\r')) line.pop_back();
    return c != EOF || !line.empty();
}

std::FILE* open_list(const std::string& path) { return open_for_reading(path, "rb", true); }

void to_stderr(void*, MsgKind, std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }

// DIR, made with its parents when missing, as a canonical path; nullopt after a message.
std::optional<std::filesystem::path> make_dir(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec && !std::filesystem::is_directory(dir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    std::filesystem::path root;
    if (!ec) root = std::filesystem::canonical(dir, ec);
    if (ec) {
        std::fprintf(stderr, kMsgNoDir, dir.c_str(), ec.message().c_str());
        return std::nullopt;
    }
    return root;
}

// The output file of line n as its worker names it, written the one way ("a//b.wav" and
// "./a/b.wav" are "a/b.wav"); "" for a line that fails before (its worker reports why).
std::string file_of(const std::string& raw, long n) {
    BatchLine l;
    if (!read_batch_line(raw, l).empty()) return "";
    return std::filesystem::path(l.file ? *l.file : format("%06ld.wav", n)).lexically_normal().string();
}

// Reads the list, hands the lines of the shard to the workers and prints the results. Returns
// false when a line failed or the list could not be read to its end.
bool feed(std::FILE* list, Queue& q, const BatchArgs& a) {
    const std::size_t window = kLinesPerWorker * a.jobs;
    std::size_t handed = 0, printed = 0;
    bool ok = true;
    std::string line;
    std::map<std::string, long> written;  // output file -> the first line that names it
    for (long n = 1; next_line(list, line); ++n) {
        if (line.empty() || static_cast<unsigned long>(n - 1) % a.shards != a.shard) continue;
        ok = print_results(q, printed, handed, window - 1) && ok;
        const std::string file = file_of(line, n);
        const long first = file.empty() ? 0 : written.emplace(file, n).first->second;
        std::lock_guard lock(q.m);
        q.todo.push_back(Job{handed++, n, std::move(line), first == n ? 0 : first});
        q.work.notify_one();
    }
    const bool read_ok = std::ferror(list) == 0;
    const int err = errno;
    {
        std::lock_guard lock(q.m);
        q.closed = true;
        q.work.notify_all();
    }
    ok = print_results(q, printed, handed, 0) && ok;
    if (!read_ok) std::fprintf(stderr, kMsgNoList, a.list.c_str(), std::strerror(err ? err : EIO));
    return ok && read_ok;
}

}  // namespace

int run_batch(const std::vector<std::string>& args, const BatchEnv& env) {
    const std::optional<BatchArgs> a = walk_batch(args);
    if (!a) return 1;
    config::Voice base;
    std::string base_file = a->voice.value_or("");
    if (!a->voice && env.voice) {
        std::string err;
        base_file = voice_file(*env.voice, env.voices_dir, err);
        if (base_file.empty()) {
            std::fputs(err.c_str(), stderr);
            return 1;
        }
    }
    const std::optional<std::string> base_path =
        base_file.empty() ? std::nullopt : std::optional<std::string>(base_file);
    if (!config::load_voice(base, base_path, env.env, Messages{to_stderr, nullptr})) {
        std::fprintf(stderr, "%s: %s\n", base_file.c_str(), std::strerror(errno));
        return 1;
    }
    text::Lexicon lexicon;
    if (env.lexicon && !text::read_lexicon(lexicon, *env.lexicon, Messages{to_stderr, nullptr})) {
        std::fprintf(stderr, "%s: %s\n", env.lexicon->c_str(), std::strerror(errno));
        return 1;
    }
    std::FILE* list = open_list(a->list);
    if (list == nullptr) {
        std::fprintf(stderr, kMsgNoList, a->list.c_str(), std::strerror(errno));
        return 1;
    }
    const std::optional<std::filesystem::path> root = make_dir(a->dir);
    if (!root) {
        if (list != stdin) std::fclose(list);
        return 1;
    }
    const mode_t mask = umask(0);
    umask(mask);
    const Run run{*a, env, base, lexicon, *root, static_cast<mode_t>(0666 & ~mask)};
    Queue q;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < a->jobs; ++i) workers.emplace_back(work, std::ref(q), std::cref(run));
    const bool ok = feed(list, q, *a);
    for (std::thread& t : workers) t.join();
    if (list != stdin) std::fclose(list);
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "salida: %s\n", std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return ok ? 0 : 1;
}

}  // namespace vorex::cli
