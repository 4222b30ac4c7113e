#pragma once
// The failure of every sync call in the main program: a machine code and the text the user sees.

#include <string>
#include <string_view>

namespace murvale::sync_host {

inline constexpr std::string_view kCodeLocal = "local";
// A sync component that took no request or gave no reply in time. Its code stays "network" (the
// call is retried as one), but the user is told which side stopped answering.
inline constexpr std::string_view kComponentStalled = "同步组件没有响应，稍后会自动重试。";

struct SyncError {
    std::string code;
    std::string message;
    bool operator==(const SyncError&) const = default;
};

// The message becomes the user text for the code (a fixed text for the codes that have one).
SyncError make_sync_error(std::string_view code, std::string_view message);
// Code "protocol", message unchanged.
SyncError make_protocol_error(std::string_view message);

}  // namespace murvale::sync_host
