// Formatting of sink lines: printf formats into a growing string, so a line of any length arrives
// whole.
#include "base/messages.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace vorex {

std::string vformat(const char* fmt, va_list ap) {
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    std::string line(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) std::vsnprintf(line.data(), line.size() + 1, fmt, again);
    va_end(again);
    return line;
}

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

void say(const Messages& m, MsgKind kind, const char* fmt, ...) {
    if (m.fn == nullptr) return;
    va_list ap;
    va_start(ap, fmt);
    const std::string line = vformat(fmt, ap);
    va_end(ap);
    m.fn(m.ctx, kind, line);
}

void say_errno(const Messages& m, std::string_view word, int err) {
    char buf[256];
    // The GNU strerror_r: safe with engines on several threads, unlike strerror.
    const char* text = strerror_r(err, buf, sizeof buf);
    say(m, MsgKind::error, "%.*s: %s\n", static_cast<int>(word.size()), word.data(), text);
}

}  // namespace vorex
