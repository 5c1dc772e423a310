// vorex --wyoming URI: the Wyoming server for voice assistants, on a TCP port, a Unix socket or
// standard input and output. Each connection is served on its own thread; renders take an engine
// from the render pool (-j engines, sentence mode and the extended reading on). A connection that
// sends nothing for the timeout (30 s on the command line) is dropped. The functions below take
// the stop descriptor and the timeout as arguments, so a caller other than the command line (a
// test) can run the server in its own process.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/service.hpp"

namespace vorex::cli {

inline constexpr int kWyomingTimeoutMs = 30000;  // an idle or stalled connection is dropped after it
inline constexpr int kWyomingPort = 10200;       // the usual port of speech services

inline constexpr const char* kMsgWyomingUsage =
    "uso: vorex --wyoming tcp://HOST:PUERTO|unix://RUTA|stdio:// [--voices DIR] [-j N] [--lexicon ARCHIVO]\n"
    "       [--dialect es-ES|es-419]\n";
inline constexpr const char* kMsgBadWyomingArg = "--wyoming: valor inválido para %s: %s\n";

// Where the server listens.
struct WyomingUri {
    enum class Kind { tcp, unix_socket, stdio };
    Kind kind = Kind::tcp;
    std::string host;  // tcp: name or address ("[v6]" without its brackets)
    int port = 0;      // tcp: 0..65535 (0: any free port; the start line names it)
    std::string path;  // unix: the socket's path
};
// "tcp://HOST:PORT", "unix://PATH" or "stdio://"; nullopt for anything else.
std::optional<WyomingUri> parse_wyoming_uri(std::string_view uri);

struct WyomingOptions {
    WyomingUri uri;
    std::optional<std::string> voices;             // --voices DIR; unset: VOREX_VOICES, else the installed voices
    int jobs = 1;                                  // -j: renders at once, 1..kMaxJobs
    std::optional<std::string> lexicon;            // --lexicon FILE
    text::Dialect dialect = text::Dialect::es419;  // --dialect
};
// Reads the arguments that follow "--wyoming"; jobs defaults to cores. False with a message in err.
bool parse_wyoming(std::span<const std::string> args, int cores, WyomingOptions& opt, std::string& err);

// What the connections of one server share.
struct WyomingServer {
    WyomingServer(VoiceList vl, int renders, int stop, int timeout, const text::Lexicon& lexicon = {},
                  text::Dialect dialect = text::Dialect::es419)
        : voices(std::move(vl)),
          pool(renders, kQueuePerJob * renders, lexicon, dialect),
          jobs(renders),
          stop_fd(stop),
          timeout_ms(timeout) {}
    const VoiceList voices;              // "default" first
    RenderPool pool;                     // the engines
    int jobs = 1;                        // renders at once
    int stop_fd = -1;                    // readable once the server is to stop (a pipe's read end, never read)
    int timeout_ms = kWyomingTimeoutMs;  // longest wait for a client's bytes or for room to send
};

// Serves one connection, reading events from in and writing to out, until the client closes it,
// breaks the protocol beyond repair, stays silent for the timeout or the server stops (the render
// in progress is finished first). Closes neither descriptor.
void wyoming_session(WyomingServer& s, int in, int out);
// Accepts connections on listen_fd, each served on its own thread, until the server stops; then
// waits for every connection to end.
void wyoming_accept(WyomingServer& s, int listen_fd);
// A listening socket for a tcp or unix URI (a port of 0 becomes the one chosen, a stale socket
// file is replaced), or -1 with errno set.
int wyoming_listen(WyomingUri& uri);

// vorex --wyoming ARGS (argv[1] is "--wyoming"): voices, listener, serving until SIGTERM or SIGINT
// (what is in flight is finished). The exit status.
int wyoming_mode(int argc, char** argv, const char* voices_rel);

}  // namespace vorex::cli
