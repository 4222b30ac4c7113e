#pragma once
// Fake helper programs (xdg-open, pkexec, terminals) written into a private folder that
// is put first on PATH. Each logs its working folder and argv, one record per call, and ends
// with the exit code it was written with.

#include "temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace murvale::platform::testing {

struct FakeCall {
    std::string cwd;
    std::vector<std::string> args;
};

class FakePrograms {
public:
    FakePrograms() : bin_(dir_ / "bin") {
        std::filesystem::create_directories(bin_);
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    ~FakePrograms() { ::setenv("PATH", old_path_.c_str(), 1); }

    // Puts only our folder (and the system's /bin for sh itself) on PATH.
    void use_only_fakes() { ::setenv("PATH", (bin_.string() + ":/usr/bin:/bin").c_str(), 1); }
    // PATH = our folder only; programs like xdg-open of the system are then absent.
    void use_fakes_alone() { ::setenv("PATH", bin_.string().c_str(), 1); }

    // `tail` runs after the logging (shell text of the test's own, never user text).
    std::filesystem::path add(const std::string& name, int exit_code = 0, const std::string& tail = "") {
        const auto path = bin_ / name;
        std::ofstream out(path);
        out << "#!/bin/sh\n"
            << "{ printf 'cwd=%s\\n' \"$(pwd)\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; "
               "printf 'end\\n'; } >> '"
            << log_path(name).string() << "'\n"
            << tail << "\n"
            << "exit " << exit_code << "\n";
        out.close();
        ::chmod(path.c_str(), 0755);
        return path;
    }

    std::vector<FakeCall> calls(const std::string& name) const {
        std::vector<FakeCall> out;
        std::ifstream in(log_path(name));
        std::string line;
        FakeCall current;
        while (std::getline(in, line)) {
            if (line.rfind("cwd=", 0) == 0) current.cwd = line.substr(4);
            else if (line.rfind("arg=", 0) == 0) current.args.push_back(line.substr(4));
            else if (line == "end") {
                out.push_back(current);
                current = {};
            }
        }
        return out;
    }

    const std::filesystem::path& bin() const { return bin_; }
    const TempDir& dir() const { return dir_; }
    std::filesystem::path log_path(const std::string& name) const { return dir_ / (name + ".log"); }

private:
    TempDir dir_;
    std::filesystem::path bin_;
    std::string old_path_;
};

}  // namespace murvale::platform::testing
