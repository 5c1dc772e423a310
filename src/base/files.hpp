// Opening a file that is to be read as a whole or line by line: a directory is refused at once
// instead of failing later, at its first read.
#pragma once
#include <cstdio>
#include <string>

namespace vorex {

// Opens path for reading in mode ("r" or "rb"); with dash_is_stdin, "-" is standard input. nullptr
// with errno set when it cannot be opened or is a directory (EISDIR).
std::FILE* open_for_reading(const std::string& path, const char* mode, bool dash_is_stdin = false);

}  // namespace vorex
