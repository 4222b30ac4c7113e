#pragma once
// ShellExecuteW with the verb "runas": start a program with administrator rights.
//
// On Linux through pkexec, argv only: pkexec, then the program's absolute path, then each
// argument as one element; nothing is joined into a command line. pkexec shows the system's
// authentication prompt and then becomes the program; the answer is known once that happened,
// once pkexec has ended, whichever comes first.

#include <chrono>
#include <string>
#include <vector>

namespace murvale::platform {

struct ElevatedStart {
    std::string file;               // a path, or a bare name looked up on PATH
    std::vector<std::string> args;  // none: the program gets no argument at all
    std::string directory;          // empty: none
    bool operator==(const ElevatedStart&) const = default;
};

// ShellExecuteW's answers: above 32 started; 5 declined or not authorised; 2 the program was
// not found; 3 the directory was not found; 31 no way to ask for the rights (no pkexec).
inline constexpr int kElevationStarted = 42;
inline constexpr int kElevationDenied = 5;
inline constexpr int kElevationFileNotFound = 2;
inline constexpr int kElevationPathNotFound = 3;
inline constexpr int kElevationUnavailable = 31;

// Blocks while the prompt is shown; call it from a worker thread.
int run_as_administrator(const ElevatedStart& request);

// How often the started pkexec is checked for having become the program.
inline constexpr std::chrono::milliseconds kElevationPollInterval{20};

}  // namespace murvale::platform
