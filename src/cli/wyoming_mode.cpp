// vorex --wyoming ARGS: the voices and the lexicon, the listener (or standard input and output),
// a start line and a stop line on standard error, and SIGTERM or SIGINT taken by a waiting thread
// that tells the server to stop; what is in flight is finished. Kept apart from the server's
// connections so that a program using those does not bring in the command line's driver.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "cli/driver.hpp"
#include "cli/server_start.hpp"
#include "cli/signals.hpp"
#include "cli/voices.hpp"
#include "cli/wyoming_server.hpp"

namespace vorex::cli {
namespace {

constexpr const char* kMsgListen = "--wyoming: no se puede escuchar en %s: %s\n";
constexpr const char* kMsgServing = "vorex: Wyoming en %s (%d a la vez, %zu voces)\n";
constexpr const char* kMsgStopped = "vorex: servidor Wyoming detenido\n";

std::string uri_text(const WyomingUri& u) {
    if (u.kind == WyomingUri::Kind::stdio) return "stdio://";
    if (u.kind == WyomingUri::Kind::unix_socket) return "unix://" + u.path;
    const bool v6 = u.host.find(':') != std::string::npos;
    return "tcp://" + (v6 ? "[" + u.host + "]" : u.host) + ":" + std::to_string(u.port);
}

// Serves until a stop signal: the connections on the listener, or standard input and output.
int run_server(const WyomingOptions& opt, VoiceList voices, const text::Lexicon& lexicon) {
    WyomingUri uri = opt.uri;
    const int listen_fd = uri.kind == WyomingUri::Kind::stdio ? -1 : wyoming_listen(uri);
    if (uri.kind != WyomingUri::Kind::stdio && listen_fd < 0) {
        std::fprintf(stderr, kMsgListen, uri_text(opt.uri).c_str(), std::strerror(errno));
        return 1;
    }
    int stop[2] = {-1, -1};
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        std::fprintf(stderr, kMsgListen, uri_text(opt.uri).c_str(), std::strerror(errno));
        if (listen_fd >= 0) ::close(listen_fd);
        return 1;
    }
    const sigset_t stop_set = block_stop_signals();
    {
        WyomingServer s(std::move(voices), opt.jobs, stop[0], kWyomingTimeoutMs, lexicon, opt.dialect);
        std::fprintf(stderr, kMsgServing, uri_text(uri).c_str(), opt.jobs, s.voices.size());
        const StopWatcher watcher(stop_set, [w = stop[1]] { [[maybe_unused]] const ssize_t n = ::write(w, "x", 1); });
        if (listen_fd >= 0) wyoming_accept(s, listen_fd);
        else wyoming_session(s, STDIN_FILENO, STDOUT_FILENO);
    }
    if (listen_fd >= 0) ::close(listen_fd);
    if (uri.kind == WyomingUri::Kind::unix_socket) ::unlink(uri.path.c_str());
    ::close(stop[0]);
    ::close(stop[1]);
    std::fputs(kMsgStopped, stderr);
    return 0;
}

}  // namespace

int wyoming_mode(int argc, char** argv, const char* voices_rel) {
    const std::vector<std::string> args(argv + 2, argv + argc);
    WyomingOptions opt;
    std::string err;
    if (!parse_wyoming(args, static_cast<int>(std::thread::hardware_concurrency()), opt, err)) {
        std::fputs(err.c_str(), stderr);
        return 1;
    }
    VoiceList voices;
    text::Lexicon lexicon;
    if (!load_server_words(opt.voices, opt.lexicon, installed_dir(program_dir(), voices_rel), voices, lexicon))
        return 1;
    return run_server(opt, std::move(voices), lexicon);
}

}  // namespace vorex::cli
