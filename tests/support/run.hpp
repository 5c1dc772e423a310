// Runs the built vorex binary (or any program) with arguments, extra environment, standard input
// and a working directory, and collects its standard output, standard error and exit status.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace vorex::test {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> env;  // set (added to the current environment)
    std::vector<std::string> unset;                        // removed from the environment
    std::string input;                                     // standard input
    std::string cwd;                                       // working directory ("" = current)
    std::string program;                                   // "" = the vorex binary
};

RunResult run(const std::vector<std::string>& args, const RunOptions& opt = {});

// A fresh empty directory under the system temporary directory, removed with its contents at the
// end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file inside the directory and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

}  // namespace vorex::test
