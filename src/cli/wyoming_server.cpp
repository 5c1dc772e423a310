// The Wyoming server's connections (see wyoming_server.hpp): a loop per connection that reads
// events with poll against a deadline and the stop descriptor, answers describe and ping at once,
// and speaks synthesize requests and streams in sentence mode, sending each chunk of audio as soon
// as it is rendered. The accept loop keeps one thread per connection and refuses connections
// beyond what the render pool can queue.
#include "cli/wyoming_server.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "base/utf8.hpp"
#include "cli/jobs.hpp"
#include "cli/server_start.hpp"
#include "cli/wyoming.hpp"
#include "config/tuning.hpp"
#include "engine/ssml_speech.hpp"
#include "engine/stream.hpp"

namespace vorex::cli {
namespace {

constexpr std::size_t kReadBytes = 64 * 1024;  // bytes read from a connection at a time
constexpr int kSpareConnections = 8;           // connections beyond the renders and their queue
constexpr int kReapMs = 1000;                  // how often the accept loop joins ended connections

using Clock = std::chrono::steady_clock;

// One connection being served.
struct Session {
    WyomingServer& s;
    int in = -1, out = -1;
    bool socket = false;         // out is a socket: written with send, without SIGPIPE
    std::string buf;             // bytes received and not yet taken as events
    Clock::time_point deadline;  // the next event must have arrived by then
    bool streaming = false;      // between synthesize-start and synthesize-stop
    WySpeech stream;             // the voice and format of the stream
    std::string held;            // streamed text not spoken yet
};

int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kWyomingTimeoutMs * 4LL));
}

// Appends what the client sent to c.buf; false when it closed, the deadline passed or the server
// is stopping.
bool fill(Session& c) {
    for (;;) {
        pollfd p[2] = {{c.in, POLLIN, 0}, {c.s.stop_fd, POLLIN, 0}};
        const int r = ::poll(p, 2, remaining_ms(c.deadline));  // a stop_fd of -1 is skipped
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || (p[1].revents & POLLIN) != 0) return false;
        char chunk[kReadBytes];
        const ssize_t n = ::read(c.in, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        c.buf.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

// Sends bytes whole; false when the client is gone or does not take them within the timeout.
bool send(Session& c, std::string_view bytes) {
    while (!bytes.empty()) {
        pollfd p{c.out, POLLOUT, 0};
        const int r = ::poll(&p, 1, c.s.timeout_ms);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        const ssize_t n = c.socket ? ::send(c.out, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                   : ::write(c.out, bytes.data(), bytes.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void collect(void* ctx, MsgKind, std::string_view line) { static_cast<std::string*>(ctx)->append(line); }

// The sample rate of speech with voice v, Hz.
int speech_rate(const config::Voice& v) {
    config::Tuning tu = v.tuning;
    config::set_rate(tu, config::kSpeechRate, Messages{});
    return static_cast<int>(tu.SR);
}

// Speaks text (SSML when ssml) with voice v in sentence mode: audio-start, audio-chunks as the
// pieces render, audio-stop; an error event when it cannot be spoken. False when the connection
// is lost.
bool speak(Session& c, const VoiceEntry& v, std::string_view text, bool ssml) {
    const Lease lease(c.s.pool);
    engine::Engine* e = lease.get();
    if (e == nullptr) return send(c, error_event(kMsgWyBusy));
    std::string log;
    const Messages msgs{collect, &log, false, false};
    e->voice = v.voice;
    e->extended = true;
    e->sentences = true;
    e->find_voice = list_finder(c.s.voices);  // SSML's <voice name> among the server's voices
    const std::string format_data = audio_data(speech_rate(v.voice));
    bool started = false, lost = false;
    engine::StreamSinks sinks;
    sinks.pcm = [&](std::span<const std::int16_t> pcm) {
        if (!started) {
            started = true;
            lost = !send(c, event_bytes("audio-start", format_data));
        }
        for (std::size_t at = 0; at < pcm.size() && !lost; at += kChunkSamples)
            lost = !send(
                c, event_bytes("audio-chunk", format_data, pcm.subspan(at, std::min(kChunkSamples, pcm.size() - at))));
        return !lost;
    };
    const double speed = v.voice.tuning.G_SPEED, f0 = v.voice.tuning.G_F0;
    engine::StreamEnd end = engine::StreamEnd::failed;
    if (!ssml) end = engine::speak_stream(*e, text, speed, f0, {}, sinks, msgs);
    else if (const auto items = engine::read_ssml(*e, text, msgs))
        end = engine::speak_ssml(*e, *items, speed, f0, sinks, msgs);
    e->sentences = false;
    if (lost) return false;
    if (end != engine::StreamEnd::done) {
        while (!log.empty() && log.back() == '\n') log.pop_back();
        return send(c, error_event(format(kMsgWyRenderFailed, log.c_str())));
    }
    if (!started && !send(c, event_bytes("audio-start", format_data))) return false;
    return send(c, event_bytes("audio-stop", format_data));
}

bool is_blank(std::string_view t) { return t.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Speaks the sentences of the stream whose text is complete (all of it when last).
bool speak_held(Session& c, bool last) {
    // SSML is spoken as one document when the stream ends: a cut would break its elements.
    const std::size_t cut = last ? c.held.size() : c.stream.ssml ? 0 : stream_cut(c.held);
    if (cut == 0) return true;
    const std::string part = c.held.substr(0, cut);
    c.held.erase(0, cut);
    if (is_blank(part)) return true;
    return speak(c, *c.stream.voice, part, c.stream.ssml);
}

// A synthesize request, or the start of a stream.
bool start(Session& c, const WyEvent& ev, bool stream) {
    auto req = speech_request(c.s.voices, ev.data, !stream);
    if (const std::string* err = std::get_if<std::string>(&req)) return send(c, error_event(*err));
    WySpeech& sp = std::get<WySpeech>(req);
    if (!stream) return speak(c, *sp.voice, sp.text, sp.ssml);
    c.streaming = true;
    c.stream = std::move(sp);
    c.held.clear();
    return true;
}

// A piece of streamed text; its sentences that are complete are spoken.
bool stream_chunk(Session& c, const WyEvent& ev) {
    const JsonTree* text = json_member(ev.data, "text");
    if (text == nullptr || text->kind != JsonTree::Kind::string) return send(c, error_event(kMsgWyNoText));
    if (c.held.size() + text->text.size() > engine::kMaxTextBytes) return send(c, error_event(kMsgWyTextTooLong));
    c.held += until_nul(text->text);
    return speak_held(c, false);
}

// Answers one event; false when the connection is to be closed. Events of other kinds are ignored,
// as the protocol lets clients send events a server does not know.
bool answer(Session& c, const WyEvent& ev) {
    if (ev.type == "describe") return send(c, event_bytes("info", info_data(c.s.voices)));
    if (ev.type == "ping") return send(c, event_bytes("pong"));
    if (ev.type == "synthesize") return c.streaming || start(c, ev, false);  // inside a stream: its whole text again
    if (ev.type == "synthesize-start") return start(c, ev, true);
    if (!c.streaming) return true;
    if (ev.type == "synthesize-chunk") return stream_chunk(c, ev);
    if (ev.type != "synthesize-stop") return true;
    c.streaming = false;
    return speak_held(c, true) && send(c, event_bytes("synthesize-stopped"));
}

bool is_socket(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

void wyoming_session(WyomingServer& s, int in, int out) {
    Session c{s, in, out, is_socket(out), {}, Clock::now() + std::chrono::milliseconds(s.timeout_ms), false, {}, {}};
    for (;;) {
        WyEvent ev;
        std::string err;
        const WyRead r = take_event(c.buf, ev, err);
        if (r == WyRead::more) {
            if (!fill(c)) return;
            continue;
        }
        if (r == WyRead::fatal) {
            send(c, error_event(err));
            return;
        }
        if (r == WyRead::bad ? !send(c, error_event(err)) : !answer(c, ev)) return;
        c.deadline = Clock::now() + std::chrono::milliseconds(s.timeout_ms);
    }
}

namespace {

// A connection's thread and whether it has ended.
struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

void reap(std::vector<Worker>& workers) {
    for (auto it = workers.begin(); it != workers.end();) {
        if (!it->done->load()) {
            ++it;
            continue;
        }
        it->thread.join();
        it = workers.erase(it);
    }
}

// Serves fd on a thread of its own, which closes it.
Worker start_worker(WyomingServer& s, int fd) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([&s, fd, done] {
        try {
            wyoming_session(s, fd, fd);
        } catch (const std::exception&) {  // out of memory: this connection ends, the server goes on
        }
        ::close(fd);
        done->store(true);
    });
    return Worker{std::move(t), std::move(done)};
}

}  // namespace

void wyoming_accept(WyomingServer& s, int listen_fd) {
    const std::size_t cap = static_cast<std::size_t>(s.jobs * (1 + kQueuePerJob) + kSpareConnections);
    std::vector<Worker> workers;
    for (;;) {
        reap(workers);
        pollfd p[2] = {{listen_fd, POLLIN, 0}, {s.stop_fd, POLLIN, 0}};
        const int r = ::poll(p, 2, kReapMs);
        if (r < 0 && errno != EINTR) break;
        if ((p[1].revents & POLLIN) != 0) break;
        if (r <= 0 || (p[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (workers.size() >= cap) {
            const std::string busy = error_event(kMsgWyBusy);
            [[maybe_unused]] const ssize_t n = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
            ::close(fd);
            continue;
        }
        workers.push_back(start_worker(s, fd));
    }
    for (Worker& w : workers) w.thread.join();
}

std::optional<WyomingUri> parse_wyoming_uri(std::string_view uri) {
    WyomingUri u;
    if (uri == "stdio://") {
        u.kind = WyomingUri::Kind::stdio;
        return u;
    }
    if (uri.starts_with("unix://") && uri.size() > 7) {
        u.kind = WyomingUri::Kind::unix_socket;
        u.path = std::string(uri.substr(7));
        return u;
    }
    if (!uri.starts_with("tcp://")) return std::nullopt;
    const std::string_view hp = uri.substr(6);
    const std::size_t colon = hp.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view host = hp.substr(0, colon), port = hp.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || port.empty() || port.size() > 5) return std::nullopt;
    int n = 0;
    for (const char ch : port) {
        if (!is_digit(ch)) return std::nullopt;
        n = n * 10 + (ch - '0');
    }
    if (n > 65535) return std::nullopt;
    u.host = std::string(host);
    u.port = n;
    return u;
}

bool parse_wyoming(std::span<const std::string> args, int cores, WyomingOptions& opt, std::string& err) {
    opt.jobs = default_jobs(cores);
    const std::optional<WyomingUri> uri = args.empty() ? std::nullopt : parse_wyoming_uri(args[0]);
    if (!uri) {
        err = args.empty() ? kMsgWyomingUsage : format(kMsgBadWyomingArg, "URI", args[0].c_str());
        return false;
    }
    opt.uri = *uri;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const std::string& name = args[i];
        const ServerOption got = i + 1 < args.size() ? read_server_option(name, args[i + 1], opt) : ServerOption::other;
        if (got == ServerOption::other) {
            err = kMsgWyomingUsage;
            return false;
        }
        if (got == ServerOption::bad_value) {
            err = format(kMsgBadWyomingArg, name.c_str(), args[i + 1].c_str());
            return false;
        }
    }
    return true;
}

namespace {

int listen_unix(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());  // left by an earlier run
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The first address of host:port that can be bound; the chosen port goes back into port.
int listen_tcp(const std::string& host, int& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    int fd = -1;
    for (const addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) break;
        const int saved = errno;
        ::close(fd);
        fd = -1;
        errno = saved;
    }
    ::freeaddrinfo(list);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (fd >= 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
        const auto* sa = reinterpret_cast<const sockaddr*>(&bound);
        const in_port_t p = sa->sa_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                                      : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port;
        port = ntohs(p);
    }
    return fd;
}

}  // namespace

int wyoming_listen(WyomingUri& uri) {
    if (uri.kind == WyomingUri::Kind::unix_socket) return listen_unix(uri.path);
    if (uri.kind == WyomingUri::Kind::tcp) return listen_tcp(uri.host, uri.port);
    errno = EINVAL;
    return -1;
}

}  // namespace vorex::cli
