/*
 * Implements the temporary-folder and environment guards and the small file helpers for fixtures.
 * Each guard makes its change in the constructor and undoes it in the destructor, so the change
 * lasts exactly as long as the object's scope.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace fh::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "framehaul-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside the buffer it is given, which is why tmpl's own
    // data is passed and then kept as the path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned fileMode(const std::string& path) {
    struct stat st {};
    // A missing path yields 0, the same as a file with no permission bits.
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    // Without a previous value the variable is removed rather than set to an empty string.
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
}

}  // namespace fh::test
