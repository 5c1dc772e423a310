// The message sink of the library: every warning, error and report line that a run produces goes
// to the function the caller installs (the command line points it at standard error, the C API at
// the embedding program's callback). Lines are handed over whole, with their final '\n'.
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>

namespace vorex {

enum class MsgKind {
    error,    // the operation failed; the line says why
    warning,  // the operation goes on ("aviso: ...", a skipped line of a file)
    report,   // what a song run made (summary, exported stems)
    trace,    // normalised text and segment times, only when asked for
};

struct Messages {
    using Fn = void (*)(void* ctx, MsgKind kind, std::string_view line);
    Fn fn = nullptr;  // nullptr: lines are dropped
    void* ctx = nullptr;
    bool show = false;   // trace the normalised text of each utterance ("[texto] ...")
    bool debug = false;  // trace each segment with its start time
};

// printf into a string of the right length.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list ap);

// Formats one line as printf would and hands it to the sink.
void say(const Messages& m, MsgKind kind, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// "word: system error text" for errno value err, as an error line.
void say_errno(const Messages& m, std::string_view word, int err);

}  // namespace vorex
