#pragma once
// Small helpers for the layers that start a helper program and read its outcome (pkexec,
// xdg-open of a folder): argv only, never a shell, our own descriptors closed in the child.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace murvale::platform::detail {

struct ChildStart {
    int pid = -1;
    int error = 0;  // errno of a start that failed
};

// argv[0] is looked up on PATH when it has no "/". An empty `working_dir` keeps ours.
ChildStart start_child(const std::vector<std::string>& argv, const std::string& working_dir);

// The wait status once the child has ended; nothing when it is still running after `timeout`
// (the child is then left running, not reaped).
std::optional<int> wait_child_for(int pid, std::chrono::milliseconds timeout);
// Waits as long as it takes; -1 when the status could not be read.
int wait_child(int pid);

// Reaps the child on a detached thread whenever it ends.
void reap_child_later(int pid);

// The kernel's short name of a running process ("comm"); empty when it cannot be read.
std::string process_short_name(int pid);

}  // namespace murvale::platform::detail
