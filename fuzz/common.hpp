// Helpers shared by the fuzz targets: a private scratch directory for the files a target writes,
// whole-file writing, and the environment lookup of the tuning values.
// Run-long state: the process environment (set once at start-up) and the scratch directory.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>


namespace vorex::fuzz {

// A directory of this process under the system temporary directory, made on first use. It is
// removed at exit; a crashed run leaves it behind in /tmp, which is harmless.
inline const std::string& scratch() {
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vorex-fuzz-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        return tmpl;
    }();
    // Registered after dir is built, so it runs before dir is destroyed.
    static const bool cleanup = std::atexit([] {
                                    std::error_code ec;
                                    std::filesystem::remove_all(scratch(), ec);
                                }) == 0;
    (void)cleanup;
    return dir;
}

// Writes bytes to a file of the scratch directory and returns its path.
inline std::string put_file(const std::string& name, std::string_view bytes) {
    const std::string path = scratch() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// An empty directory in the scratch area, used as PATH so that no outside program can start.
inline const std::string& empty_path_dir() {
    static const std::string dir = [] {
        const std::string d = scratch() + "/empty-path";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

inline const char* env_lookup(const char* name) { return std::getenv(name); }

inline std::string_view as_view(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vorex::fuzz
