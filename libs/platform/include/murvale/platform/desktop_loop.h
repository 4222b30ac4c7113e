#pragma once
// The desktop thread's message loop: the Linux form of a Win32 thread with a hidden window.
//  - thread messages posted from any thread (PostThreadMessageW, WM_QUIT) wake it at once;
//  - global hotkeys are key grabs on the root window over the loop's own X connection, with
//    every NumLock/CapsLock variant (RegisterHotKey; an occupied combination is error 1409);
//  - the instance socket is the hidden window a second instance talks to: posted window
//    messages come out of get_message, WM_COPYDATA is answered by the copy-data handler on the
//    loop's thread while get_message runs.

#include "murvale/core/result.h"
#include "murvale/platform/instance.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murvale::platform {

// Windows error codes the hotkey calls answer with.
inline constexpr std::uint32_t kErrorInvalidParameter = 87;             // no such key on the keyboard
inline constexpr std::uint32_t kErrorHotkeyAlreadyRegistered = 1409;    // another client holds it
inline constexpr std::uint32_t kErrorHotkeyNotRegistered = 1419;
inline constexpr std::uint32_t kErrorNoInteractiveDesktop = 1459;       // no X display

// RegisterHotKey modifier bits.
inline constexpr std::uint32_t kModAlt = 0x1;
inline constexpr std::uint32_t kModControl = 0x2;
inline constexpr std::uint32_t kModShift = 0x4;
inline constexpr std::uint32_t kModNoRepeat = 0x4000;

struct DesktopMessage {
    enum class Kind { hotkey, thread_message, window_message, quit };
    Kind kind = Kind::quit;
    std::uint32_t code = 0;  // thread or window message number
    int hotkey_id = 0;
};

// The handle other threads keep of the loop (its "thread id"). Posting fails once the loop is gone.
class DesktopPoster {
public:
    virtual ~DesktopPoster() = default;
    virtual bool post_thread_message(std::uint32_t code) = 0;
    virtual bool post_quit() = 0;
};

class DesktopLoop {
public:
    virtual ~DesktopLoop() = default;

    virtual std::shared_ptr<DesktopPoster> poster() = 0;

    // The hidden window: starts listening for a second instance at the endpoint.
    virtual Status open_instance_window(const InstanceEndpoint& endpoint) = 0;

    // 0 on success, else a Windows error code (1409: the combination is taken, also by another
    // id of this loop; 87: the key is not on the keyboard; 1459: no X display).
    virtual std::uint32_t register_hotkey(int id, std::uint32_t modifiers, std::uint32_t key) = 0;
    virtual bool unregister_hotkey(int id) = 0;

    using CopyDataHandler = std::function<bool(std::uint64_t marker, std::string_view bytes)>;
    virtual void set_copy_data_handler(CopyDataHandler handler) = 0;

    // Blocks until the next message; quit after post_quit.
    virtual DesktopMessage get_message() = 0;
};

struct DesktopLoopOptions {
    // X display for the hotkey connection; nothing means $DISPLAY. Opened at the first
    // register_hotkey, so a run without hotkeys never connects.
    std::optional<std::string> display;
    // Above zero: a hotkey press holds the keyboard (the X server queues every later key event)
    // until the input focus has moved to another window, at most this long, so that what the
    // user types right after the hotkey reaches the window the hotkey brings up, in order.
    // Zero: the keyboard is never held.
    std::chrono::milliseconds hold_keyboard_after_hotkey{0};
};

// What the main program holds the keyboard for after its hotkey.
inline constexpr std::chrono::milliseconds kHotkeyKeyboardHold{300};

// Error: the wake-up channel cannot be made (the "window class" of the loop).
Result<std::unique_ptr<DesktopLoop>> create_desktop_loop(const DesktopLoopOptions& options = {});

// The settings window's probe: grab the combination on a connection of its own and release it
// at once. 0 when it could be registered, else the Windows error code.
std::uint32_t probe_global_hotkey(std::uint32_t modifiers, std::uint32_t key,
                                  const std::optional<std::string>& display = {});

}  // namespace murvale::platform
