/*
 * Opens the stream first, then checks the type of its open descriptor, so check and later reads
 * concern the same file.
 */
#include "base/files.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace vorex {

std::FILE* open_for_reading(const std::string& path, const char* mode, bool dash_is_stdin) {
    const bool is_stdin = dash_is_stdin && path == "-";
    std::FILE* f = is_stdin ? stdin : std::fopen(path.c_str(), mode);
    if (f == nullptr) return nullptr;
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (!is_stdin) std::fclose(f);
        // Set after fclose, which may itself change errno.
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

}  // namespace vorex
