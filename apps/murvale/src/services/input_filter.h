#pragma once
// The launcher's keyboard input filter for input methods: Enter never confirms a half-typed
// Chinese word. It swallows Enter while a composition is open, the first Enter within 100 ms
// after one ends and every auto-repeated Enter, and Tab, Up, Down, Escape and F2 while composing.
// With --desktop-event-report it records what it judged into that JSON file (for tests).

#include "murvale/core/cli.h"
#include "murvale/core/json.h"
#include "shell/launcher_link.h"
#include "services/event_hooks.h"

#include <QPointer>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>

namespace murvale::app {

inline constexpr std::uint64_t kEnterBlockAfterImeMs = 100;
inline constexpr std::size_t kMaxRecordedInputEvents = 256;

struct InputGuard {
    bool composing = false;
    std::optional<std::uint64_t> enter_block_until;  // monotonic ms, inclusive
};

struct InputFilter {
    std::deque<json::Json> events;
    std::optional<std::filesystem::path> report_path;
    QPointer<LauncherLink> launcher;
    InputGuard guard;
    std::function<std::uint64_t()> clock;  // monotonic ms; the system clock by default
};

// Reads --desktop-event-report from `args`.
std::shared_ptr<InputFilter> new_input_filter(LauncherLink& launcher, const cli::Args& args);

// True when the event is swallowed.
bool filter_launcher_event(InputFilter& filter, QEvent& event);

// The filter as hook 2 of the launcher's list.
WindowEventHook input_filter_hook(std::shared_ptr<InputFilter> filter);

}  // namespace murvale::app
