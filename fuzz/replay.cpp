// A main for a fuzz target outside libFuzzer: runs LLVMFuzzerTestOneInput once on every file named
// on the command line, or found in a directory named there (in name order), as the fuzzer would
// replay them. A failed check aborts, as under the fuzzer; the sanitizer builds add their checks.
// Prints "N entradas" when all of them ran. Built with any compiler, so that ctest replays the
// seed corpora and the crash inputs in every build. Run-long state: whatever the target keeps.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Defined only by the targets that set up their process first.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The files to run: each argument that is a file, and the files of each argument that is a
// directory, sorted by name within it. False (after a message) for an argument that is neither.
bool collect(int argc, char** argv, std::vector<std::filesystem::path>& files) {
    namespace fs = std::filesystem;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        std::error_code ec;
        if (fs::is_regular_file(arg, ec)) {
            files.push_back(arg);
        } else if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> in_dir;
            for (const fs::directory_entry& e : fs::directory_iterator(arg, ec))
                if (e.is_regular_file(ec)) in_dir.push_back(e.path());
            std::sort(in_dir.begin(), in_dir.end());
            files.insert(files.end(), in_dir.begin(), in_dir.end());
        } else {
            std::fprintf(stderr, "replay: no existe %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    if (argc < 2 || !collect(argc, argv, files)) {
        std::fprintf(stderr, "uso: %s FICHERO|DIRECTORIO...\n", argv[0]);
        return 2;
    }
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    for (const std::filesystem::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.eof() && in.fail()) {
            std::fprintf(stderr, "replay: no se puede leer %s\n", f.c_str());
            return 1;
        }
        // A copy of exactly the input's size, so that a read past its end is caught by ASan.
        std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        std::fprintf(stderr, "%s\n", f.c_str());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("%zu entradas\n", files.size());
    return 0;
}
