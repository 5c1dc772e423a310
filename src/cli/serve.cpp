// The HTTP layer of vorex --serve: cpp-httplib's server with a thread per connection from its pool,
// a render pool of -j engines in front of which at most 4 x -j requests wait, the routes of the
// OpenTTS and MaryTTS conventions, the page, and one log line per request on standard error.
// SIGTERM and SIGINT are taken by one thread with sigwait, so no handler runs inside the library.
#include "cli/serve.hpp"
#include "cli/voices.hpp"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "cli/driver.hpp"
#include "cli/page_html.hpp"  // kPageHtml, generated from src/cli/page.html
#include "cli/server_start.hpp"
#include "cli/signals.hpp"
#include "cli/tts_body.hpp"
#include "cli/tts_stream.hpp"

namespace vorex::cli {
namespace {

constexpr time_t kReadTimeoutSeconds = 5;  // a client that stops sending is dropped after this
constexpr int kSpareThreads = 8;           // connections served beyond the renders and the queue
constexpr const char* kRetryAfter = "2";   // seconds a busy client is asked to wait
constexpr const char* kMsgListen = "--serve: no se puede escuchar en %s:%d\n";
constexpr const char* kMsgServing = "vorex: sirviendo en http://%s:%d/ (%d a la vez, %zu voces)\n";
constexpr const char* kMsgStopped = "vorex: servidor detenido\n";

using Clock = std::chrono::steady_clock;

// Everything the handlers share; lives on serve's stack for the whole run.
struct Service {
    const ServeOptions& opt;
    const VoiceList voices;
    RenderPool pool;
};

// A request path as it may appear in a message or the log: bytes outside printable ASCII as '?',
// so a log line stays one line.
std::string printable(std::string_view path) {
    std::string out(path.substr(0, 200));
    for (char& c : out)
        if (c < 0x20 || c > 0x7e) c = '?';
    return out;
}

std::string format_path(const char* fmt, std::string_view path) { return format(fmt, printable(path).c_str()); }

// Text as a header value: bytes other than letters, digits and "-_.~" as %XX (UTF-8 stays
// readable to decodeURIComponent).
std::string percent_encoded(std::string_view text) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) != 0 && b < 0x80) out += c;
        else if (c == '-' || c == '_' || c == '.' || c == '~') out += c;
        else out += {'%', kHex[b >> 4], kHex[b & 15]};
    }
    return out;
}

void send(httplib::Response& res, const Answer& a) {
    res.status = a.status;
    if (a.busy) res.set_header("Retry-After", kRetryAfter);
    if (!a.warnings.empty()) res.set_header(kWarningsHeader, percent_encoded(a.warnings));
    res.set_content(a.body, a.type.c_str());
}

template <class Job, class Render>
void render(Service& s, const std::variant<Job, Answer>& checked, httplib::Response& res, Render fn) {
    if (const Answer* a = std::get_if<Answer>(&checked)) return send(res, *a);
    const Lease lease(s.pool);
    if (lease.get() == nullptr) return send(res, text_answer(503, kMsgBusy));
    send(res, fn(*lease.get(), std::get<Job>(checked)));
}

bool is_form(const httplib::Request& req) {
    const std::string type = req.get_header_value("Content-Type");
    return type.rfind("application/x-www-form-urlencoded", 0) == 0 || type.rfind("multipart/form-data", 0) == 0;
}

// Query and form fields; multipart fields are added to the urlencoded ones.
Params params_of(const httplib::Request& req) {
    Params p(req.params.begin(), req.params.end());
    for (const auto& [name, file] : req.files) p.emplace(name, file.content);
    return p;
}

// A speech answer sent as it is rendered, with chunked transfer encoding: the engine is held until
// the last byte is sent, and a client that goes away stops the render. A WAV that fails part way
// ends without its last chunk, so no client takes it for complete; the frames end with their error.
void stream(Service& s, const std::variant<SpeechJob, Answer>& checked, StreamForm form, httplib::Response& res) {
    if (const Answer* a = std::get_if<Answer>(&checked)) return send(res, *a);
    auto lease = std::make_shared<Lease>(s.pool);
    if (lease->get() == nullptr) return send(res, text_answer(503, kMsgBusy));
    auto prepared = prepare_stream(*lease->get(), std::get<SpeechJob>(checked));
    if (const Answer* a = std::get_if<Answer>(&prepared)) return send(res, *a);
    auto job = std::make_shared<const StreamJob>(std::get<StreamJob>(std::move(prepared)));
    const auto provide = [lease, job, form](std::size_t, httplib::DataSink& sink) {
        const ByteSink out = [&sink](std::string_view b) { return sink.write(b.data(), b.size()); };
        const engine::StreamEnd end = stream_speech(*lease->get(), *job, form, out);
        if (end == engine::StreamEnd::stopped || (end == engine::StreamEnd::failed && form == StreamForm::wav))
            return false;
        sink.done();
        return true;
    };
    res.set_chunked_content_provider(form == StreamForm::wav ? kAudioWav : kFramesType, provide);
}

std::variant<SpeechJob, Answer> tts_checked(Service& s, const httplib::Request& req) {
    std::optional<std::string_view> body;
    if (req.method == "POST" && !is_form(req)) body = req.body;
    return tts_body_request(s.voices, params_of(req), req.get_header_value("Content-Type"), body);
}

void tts(Service& s, const httplib::Request& req, httplib::Response& res) {
    const auto checked = tts_checked(s, req);
    const SpeechJob* job = std::get_if<SpeechJob>(&checked);
    if (job != nullptr && job->sentences) return stream(s, checked, StreamForm::wav, res);
    render<SpeechJob>(s, checked, res, [](engine::Engine& e, const SpeechJob& j) { return render_speech(e, j); });
}

// The page's route: /api/tts's parameters, always in sentence mode, answered in frames that carry
// the word times beside the samples.
void tts_frames(Service& s, const httplib::Request& req, httplib::Response& res) {
    auto checked = tts_checked(s, req);
    if (SpeechJob* job = std::get_if<SpeechJob>(&checked)) job->sentences = true;
    stream(s, checked, StreamForm::frames, res);
}

void mary(Service& s, const httplib::Request& req, httplib::Response& res) {
    render<SpeechJob>(s, mary_request(s.voices, params_of(req)), res,
                      [](engine::Engine& e, const SpeechJob& j) { return render_speech(e, j); });
}

void song(Service& s, const httplib::Request& req, httplib::Response& res) {
    render<SongJob>(s, song_request(s.voices, params_of(req), req.body), res,
                    [&](engine::Engine& e, const SongJob& j) { return render_song(e, j, s.opt.max_song_seconds); });
}

// One route: its path, which of GET and POST it answers, and the handler.
struct Route {
    const char* path;
    bool get, post;
    void (*fn)(Service&, const httplib::Request&, httplib::Response&);
};

void page(Service&, const httplib::Request&, httplib::Response& res) {
    res.set_content(kPageHtml, "text/html; charset=utf-8");
}
void health(Service&, const httplib::Request&, httplib::Response& res) { res.set_content("ok\n", kTextPlain); }
void version(Service&, const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string("vorex ") + VOREX_VERSION + "\n", kTextPlain);
}
void locales(Service&, const httplib::Request&, httplib::Response& res) { res.set_content("es\n", kTextPlain); }
void voice_lines(Service& s, const httplib::Request&, httplib::Response& res) {
    res.set_content(voices_lines(s.voices), kTextPlain);
}
void voice_json(Service& s, const httplib::Request&, httplib::Response& res) {
    res.set_content(voices_json(s.voices), "application/json");
}

// clang-format off
constexpr Route kRoutes[] = {
    {"/", true, false, page},
    {"/health", true, false, health},
    {"/version", true, false, version},
    {"/locales", true, false, locales},
    {"/voices", true, false, voice_lines},
    {"/api/voices", true, false, voice_json},
    {"/api/tts", true, true, tts},
    {"/api/tts/frames", false, true, tts_frames},
    {"/process", true, true, mary},
    {"/api/song", false, true, song},
};
// clang-format on

void add_routes(httplib::Server& svr, Service& s) {
    for (const Route& r : kRoutes) {
        const std::string allow =
            std::string(r.get ? "GET, HEAD" : "") + (r.get && r.post ? ", " : "") + (r.post ? "POST" : "");
        const auto ok = [&s, fn = r.fn](const httplib::Request& req, httplib::Response& res) { fn(s, req, res); };
        const auto refuse = [allow](const httplib::Request& req, httplib::Response& res) {
            send(res, text_answer(405, format_path(kMsgBadMethod, req.path)));
            res.set_header("Allow", allow);
        };
        svr.Get(r.path, r.get ? httplib::Server::Handler(ok) : httplib::Server::Handler(refuse));
        svr.Post(r.path, r.post ? httplib::Server::Handler(ok) : httplib::Server::Handler(refuse));
        svr.Put(r.path, refuse);
        svr.Delete(r.path, refuse);
        svr.Patch(r.path, refuse);
        svr.Options(r.path, refuse);
    }
}

// The start of the request being served by this thread, set when routing begins (the request
// line, headers and body have been read by then for every route).
thread_local std::optional<Clock::time_point> t_start;

void log_line(const httplib::Request& req, const httplib::Response& res) {
    const long long ms =
        t_start ? std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *t_start).count() : 0;
    t_start.reset();
    const auto field = [](const std::string& s) { return s.empty() ? std::string("-") : printable(s); };
    std::fprintf(stderr, "%s %s %s %d %zu bytes %lld ms\n", field(req.remote_addr).c_str(), field(req.method).c_str(),
                 field(req.path).c_str(), res.status, res.body.size(), ms);
}

// Answers the library makes on its own (unknown path, body over the limit, a request it cannot
// read) get their Spanish text.
void library_error(const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 404) send(res, text_answer(404, format_path(kMsgNoPath, req.path)));
    else if (res.status == 413) send(res, text_answer(413, kMsgBodyTooLong));
    else if (res.status == 400) send(res, text_answer(400, kMsgBadRequest));
    else if (res.status == 414) send(res, text_answer(414, kMsgLineTooLong));
}

}  // namespace

int serve(const ServeOptions& opt, VoiceList voices, const text::Lexicon& lexicon) {
    const sigset_t stop_set = block_stop_signals();
    Service s{opt, std::move(voices), RenderPool(opt.jobs, kQueuePerJob * opt.jobs, lexicon, opt.dialect)};
    httplib::Server svr;
    const int threads = opt.jobs * (1 + kQueuePerJob) + kSpareThreads;
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    svr.set_read_timeout(kReadTimeoutSeconds, 0);
    // One request per connection: an idle kept-alive connection would hold a thread of the pool,
    // and a client dropped for slowness is closed at once rather than waited for again.
    svr.set_keep_alive_max_count(1);
    svr.set_payload_max_length(kMaxBodyBytes);
    svr.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        t_start = Clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    svr.set_error_handler(library_error);
    svr.set_logger(log_line);
    add_routes(svr, s);

    int port = opt.port;
    const bool bound = port == 0 ? (port = svr.bind_to_any_port(opt.addr)) > 0 : svr.bind_to_port(opt.addr, port);
    if (!bound) {
        std::fprintf(stderr, kMsgListen, opt.addr.c_str(), opt.port);
        return 1;
    }
    std::fprintf(stderr, kMsgServing, opt.addr.c_str(), port, opt.jobs, s.voices.size());
    {
        // The listener ends only through stop(), unless it failed on its own.
        const StopWatcher stopper(stop_set, [&] { svr.stop(); });
        svr.listen_after_bind();
    }
    std::fputs(kMsgStopped, stderr);
    return 0;
}

// vorex --serve ...: the voices, then the server.
int serve_mode(int argc, char** argv) {
    const std::vector<std::string> args(argv + 2, argv + argc);
    ServeOptions opt;
    std::string err;
    if (!parse_serve(args, static_cast<int>(std::thread::hardware_concurrency()), opt, err)) {
        std::fputs(err.c_str(), stderr);
        return 1;
    }
    VoiceList voices;
    text::Lexicon lexicon;
    if (!load_server_words(opt.voices, opt.lexicon, installed_dir(program_dir(), VOREX_VOICES_DIR), voices, lexicon))
        return 1;
    return serve(opt, std::move(voices), lexicon);
}

}  // namespace vorex::cli
