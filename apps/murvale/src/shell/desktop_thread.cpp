/*
 * Runs a thread that blocks in a platform loop and turns hotkey presses, window messages and
 * handed-over text into jobs for the UI event loop. The starter checks the options, launches the
 * thread and waits for its ready reply before it keeps the poster and adds the tray icon. Later
 * settings travel through a channel followed by a wake message; the thread tries the hotkey,
 * writes the file and answers. Stopping posts quit and joins, and the thread closes the channel on
 * its way out.
 */
#include "shell/desktop_thread.h"

#include "murvale/core/hotkey.h"
#include "murvale/core/instance_key.h"
#include "murvale/core/text.h"
#include "murvale/platform/instance.h"
#include "murvale/platform/thread.h"
#include "shell/desktop_events.h"
#include "shell/settings_file.h"
#include "shell/tray.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace murvale::app {

namespace fs = std::filesystem;

namespace {

// Moved whole into the thread, which answers `ready` once: with an error when the loop or its
// window cannot be made, otherwise with true just before the message loop.
struct StartRecord {
    ReplySender<Result<bool>> ready;
    std::shared_ptr<BoundedChannel<DesktopRequest>> requests;
    platform::InstanceEndpoint endpoint;
    fs::path data_dir;
    QPointer<LauncherLink> launcher;
    Hotkey hotkey;
    bool no_hotkey = false;
    std::function<Result<std::unique_ptr<platform::DesktopLoop>>()> make_loop;
    std::function<void(const std::string&)> diagnostic;
    // Handed back through the ready reply, so the UI side can post to the thread.
    std::shared_ptr<std::shared_ptr<platform::DesktopPoster>> poster_out;
};

// Lives on the stack of run_desktop_thread and is touched by that thread alone; `loop` is borrowed
// from the unique_ptr there.
struct DesktopState {
    std::shared_ptr<BoundedChannel<DesktopRequest>> requests;
    fs::path data_dir;
    // False after a refused registration too, which makes the next settings request try again even
    // with an unchanged key.
    bool hotkey_registered = false;
    // Names the held registration while hotkey_registered is true; it moves between 1 and 2 as
    // hotkeys are replaced.
    int hotkey_id = 1;
    QPointer<LauncherLink> launcher;
    Hotkey current;
    bool hotkey_enabled = true;
    platform::DesktopLoop* loop = nullptr;
};

// Thread-local, so it is null on the UI thread. It is set before the message loop and cleared
// after it, and the forwarding helpers do nothing while it is null.
thread_local DesktopState* t_state = nullptr;

// Posts into the UI event loop; dropped when none exists.
template <class F>
void post_to_ui(F&& job) {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::forward<F>(job), Qt::QueuedConnection);
}

// Desktop thread: only while its state exists.
void post_desktop_event_to_ui(std::uint32_t code) {
    if (!t_state) return;
    post_to_ui_event_loop(t_state->launcher, code);
}

void deliver_handover_payload(const QPointer<LauncherLink>& launcher, const std::string& text) {
    if (!launcher) return;
    launcher->request_collect(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void forward_handover_payload(std::string text) {
    if (!t_state) return;
    // Copied out here because the job runs on the UI thread, where t_state is null.
    QPointer<LauncherLink> launcher = t_state->launcher;
    post_to_ui([launcher, text = std::move(text)] { deliver_handover_payload(launcher, text); });
}

// The window procedure's share of the messages posted by other processes.
void desktop_window_message(std::uint32_t code) {
    switch (code) {
        case desktop_event::show_launcher:
        case desktop_event::open_manager:
        case desktop_event::open_about:
        case desktop_event::hide_launcher:
        case desktop_event::quit:
        case desktop_event::open_settings:
        case desktop_event::open_account: post_desktop_event_to_ui(code); break;
        default: break;  // 0x8008 to 0x800A from outside change nothing
    }
}

// Empties the whole queue, since several requests may be waiting at one wake; a later wake then
// finds nothing and does no harm. Each request taken gets one reply, and a failed one leaves the
// hotkey and `current` as they were.
void handle_settings_requests(DesktopState& state) {
    while (auto request = state.requests->try_recv()) {
        auto parsed = parse_hotkey(request->settings.hotkey);
        if (!parsed) {
            request->reply.send(parsed.error());
            continue;
        }
        // The same combination still counts as changed when it is not registered, so saving again
        // retries a hotkey that was taken at start.
        const bool changed = *parsed != state.current || !state.hotkey_registered;
        // The old registration stays held while the new one is tried.
        const int new_id = state.hotkey_registered && state.hotkey_id == 1 ? 2 : 1;
        const bool touch = changed && state.hotkey_enabled;
        if (touch) {
            const std::uint32_t err = state.loop->register_hotkey(new_id, parsed->modifiers, parsed->key);
            if (err != 0) {
                request->reply.send(make_error(hotkey_register_failure(err)));
                continue;
            }
        }
        // Comes after the registration, so a combination refused above is not written. The file is
        // written even when the hotkey did not change, because the request carries all the
        // settings.
        Status saved = write_settings_file(state.data_dir, request->settings);
        if (!saved) {
            // Takes back the new key only; the old one was never released and goes on working.
            if (touch) state.loop->unregister_hotkey(new_id);
            request->reply.send(saved.error());
            continue;
        }
        if (touch) {
            // The old key is given up last, once the new one is both held and saved.
            if (state.hotkey_registered) state.loop->unregister_hotkey(state.hotkey_id);
            state.hotkey_registered = true;
            state.hotkey_id = new_id;
        }
        state.current = *parsed;
        request->reply.send(request->settings);
    }
}

void run_desktop_thread(StartRecord start) {
    platform::set_current_thread_name("murvale-desktop");
    auto made = start.make_loop();
    if (!made) {
        start.ready.send(make_error(std::string(kDesktopClassFailed)));
        return;
    }
    std::unique_ptr<platform::DesktopLoop> loop = std::move(*made);
    // The reason is added to the message only for the over-long runtime folder; other causes give
    // the plain text.
    if (Status opened = loop->open_instance_window(start.endpoint); !opened) {
        // A runtime folder too long for the socket is the user's to fix: say so.
        const bool too_long = opened.message() == platform::kRuntimeDirTooLong;
        start.ready.send(make_error(std::string(kDesktopWindowFailed) + (too_long ? "：" + opened.message() : "")));
        return;
    }
    loop->set_copy_data_handler([](std::uint64_t marker, std::string_view bytes) {
        // False tells the loop the bytes were refused. Accepted bytes are copied into a string,
        // since the job on the UI thread runs after this view's call has returned.
        if (!accept_handover_bytes(marker, bytes)) return false;
        // Answered before the UI thread has seen the text.
        forward_handover_payload(std::string(bytes));
        return true;
    });

    bool registered = false;
    std::uint32_t register_error = 0;
    // A refused hotkey does not stop the start: the thread goes on without it, and the launcher
    // shows a notice.
    if (!start.no_hotkey) {
        register_error = loop->register_hotkey(1, start.hotkey.modifiers, start.hotkey.key);
        registered = register_error == 0;
    }

    DesktopState state;
    state.requests = start.requests;
    state.data_dir = start.data_dir;
    state.hotkey_registered = registered;
    state.hotkey_id = 1;
    state.launcher = start.launcher;
    state.current = start.hotkey;
    state.hotkey_enabled = !start.no_hotkey;
    state.loop = loop.get();
    // Has to be in place before the loop hands out messages, or the events would be dropped.
    t_state = &state;

    const std::string combo =
        "modifiers=" + std::to_string(start.hotkey.modifiers) + " key=" + std::to_string(start.hotkey.key);
    if (registered) start.diagnostic("hotkey-ready: " + combo + "\n");
    if (!start.no_hotkey && !registered) {
        start.diagnostic("hotkey-conflict-or-error: " + combo + " win32=" + std::to_string(register_error) + "\n");
        QPointer<LauncherLink> launcher = start.launcher;
        // The launcher is tested inside the job, on the UI thread, because it may go away while
        // the job waits.
        post_to_ui([launcher] {
            if (launcher) launcher->set_status_text(QString::fromUtf8(kHotkeyTakenNotice.data(),
                                                                      static_cast<qsizetype>(kHotkeyTakenNotice.size())));
        });
    }

    *start.poster_out = loop->poster();
    // Sent after the poster is stored: the starter reads that slot as soon as this reply arrives.
    start.ready.send(true);

    for (;;) {
        const platform::DesktopMessage m = loop->get_message();
        // Tested outside the switch, where break leaves the loop; inside it, break would leave
        // only the switch.
        if (m.kind == platform::DesktopMessage::Kind::quit) break;
        switch (m.kind) {
            case platform::DesktopMessage::Kind::hotkey: post_desktop_event_to_ui(desktop_event::hotkey_pressed); break;
            case platform::DesktopMessage::Kind::thread_message:
                if (m.code == desktop_event::wake) handle_settings_requests(state);
                break;
            case platform::DesktopMessage::Kind::window_message: desktop_window_message(m.code); break;
            case platform::DesktopMessage::Kind::quit: break;
        }
    }

    // Cleared before the clean-up, so nothing more is forwarded from here on.
    t_state = nullptr;
    if (state.hotkey_registered) loop->unregister_hotkey(state.hotkey_id);
    // A request sent from now on is refused with "the thread has ended"; queued ones lose
    // their reply channel, which the caller treats as a failure.
    state.requests->close();
    while (state.requests->try_recv()) {
    }
    loop.reset();
}

void write_to_stderr(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string hotkey_register_failure(std::uint32_t code) {
    // The key grab on the X display stands in for RegisterHotKey; the code is the one it answers.
    std::string why;
    switch (code) {
        case platform::kErrorHotkeyAlreadyRegistered: why = "另一个程序已占用这个组合键"; break;
        case platform::kErrorInvalidParameter: why = "键盘上没有这个键"; break;
        case platform::kErrorNoInteractiveDesktop: why = "连不上 X 显示"; break;
        default: why = "X 显示没有接受这个组合键"; break;
    }
    return "热键占用或注册失败：" + why + "，错误" + std::to_string(code);
}

bool accept_handover_bytes(std::uint64_t marker, std::string_view bytes) {
    // The size limit is tested before the UTF-8 scan, which keeps that scan to at most
    // kMaxHandoverBytes.
    return marker == kHandoverMarker && !bytes.empty() && bytes.size() <= kMaxHandoverBytes &&
           text::is_valid_utf8(bytes);
}

// Covers a handle dropped without an explicit stop: destroying a std::thread that is still
// joinable would end the program.
DesktopHandle::~DesktopHandle() { stop_desktop_thread(*this); }

Result<std::unique_ptr<DesktopHandle>> start_desktop_thread(QPointer<LauncherLink> launcher, std::string window_title,
                                                            fs::path data_dir, const AppSettings& settings,
                                                            DesktopStartOptions options) {
    // Parsed before anything is started, so an unreadable hotkey fails without leaving a thread
    // behind.
    auto hotkey = parse_hotkey(settings.hotkey);
    if (!hotkey) return hotkey.error();

    const auto& args = options.args;
    const bool no_hotkey = cli::has_cli_flag(args, "--no-hotkey");
    // "--data-dir" with "--demo" or "--no-hotkey" counts as isolated; "--demo" alone does not.
    const bool isolated = cli::has_cli_flag(args, "--data-dir") &&
                          (cli::has_cli_flag(args, "--no-hotkey") || cli::has_cli_flag(args, "--demo"));
    bool no_tray = false;
    if (cli::has_cli_flag(args, "--test-no-tray")) {
        // The flag outside an isolated run is an error, while the environment variable below is
        // then ignored and the tray stays.
        if (!isolated) return make_error(std::string(kTestNoTrayMisuse));
        no_tray = true;
    } else {
        auto getenv = options.getenv ? options.getenv : [](const char* name) -> std::optional<std::string> {
            const char* v = std::getenv(name);
            return v ? std::optional<std::string>(v) : std::nullopt;
        };
        const auto env = getenv("MURVALE_GUI_TEST_NO_TRAY");
        no_tray = env && *env == "1" && isolated;
    }

    platform::InstanceEndpoint endpoint;
    endpoint.title = std::move(window_title);
    if (options.runtime_dir) {
        endpoint.runtime_dir = *options.runtime_dir;
    } else {
        auto rt = platform::instance_runtime_dir();
        if (!rt) return make_error(std::string(kDesktopWindowFailed) + "：" + rt.message());
        endpoint.runtime_dir = *rt;
    }

    auto handle = std::make_unique<DesktopHandle>();
    // The capacity is the largest size_t, so a refused send in practice means a closed channel,
    // not a full one.
    handle->requests_ = std::make_shared<BoundedChannel<DesktopRequest>>(std::numeric_limits<std::size_t>::max());
    handle->no_tray_ = no_tray;
    handle->no_hotkey_ = no_hotkey;

    auto [ready_tx, ready_rx] = make_reply_slot<Result<bool>>();
    StartRecord start;
    start.ready = std::move(ready_tx);
    start.requests = handle->requests_;
    start.endpoint = std::move(endpoint);
    start.data_dir = std::move(data_dir);
    start.launcher = launcher;
    start.hotkey = *hotkey;
    start.no_hotkey = no_hotkey;
    // The program's own loop holds the keyboard after the hotkey, so nothing typed at once is lost.
    start.make_loop = options.make_loop ? options.make_loop : [] {
        platform::DesktopLoopOptions loop_options;
        loop_options.hold_keyboard_after_hotkey = platform::kHotkeyKeyboardHold;
        return platform::create_desktop_loop(loop_options);
    };
    start.diagnostic = options.diagnostic ? options.diagnostic : write_to_stderr;
    // Shared with the thread, because after a time-out this function returns while the thread may
    // still write the slot.
    auto poster_slot = std::make_shared<std::shared_ptr<platform::DesktopPoster>>();
    start.poster_out = poster_slot;

    std::thread thread;
    try {
        thread = std::thread(run_desktop_thread, std::move(start));
    } catch (const std::system_error& e) {
        return make_error(e.what());
    }

    std::optional<Result<bool>> answer;
    const ReplyPoll poll = ready_rx.recv_for(options.ready_timeout, answer);
    // `pending` means the time ran out; otherwise the sending half went away without an answer.
    if (poll != ReplyPoll::ready) {
        // Left running on its own; it may still answer to nobody.
        thread.detach();
        return make_error(std::string(poll == ReplyPoll::pending ? kReadyTimedOut : kReadyGone));
    }
    if (!*answer) {
        // After an error reply the thread function returns at once, so this join is short.
        thread.join();
        return answer->error();
    }
    handle->poster_ = *poster_slot;
    handle->thread_ = std::move(thread);

    if (!no_tray && options.allow_tray) {
        handle->tray_ = std::make_unique<TrayIcon>(launcher);
        // Without its icon the start counts as failed, and the running thread is stopped before
        // the error is returned.
        if (!handle->tray_->show()) {
            stop_desktop_thread(*handle);
            return make_error(std::string(kTrayAddFailed));
        }
    }
    return handle;
}

void stop_desktop_thread(DesktopHandle& handle) {
    // The tray goes before the early return, so it is removed even when no thread was ever kept.
    handle.tray_.reset();
    if (!handle.thread_) return;
    // Taking the thread out of the handle first is what makes a second call return early.
    std::thread thread = std::move(*handle.thread_);
    handle.thread_.reset();
    // The thread blocks in get_message; without the quit message the join would have nothing to
    // wait for but an end that never comes.
    if (handle.poster_) handle.poster_->post_quit();
    if (thread.joinable()) thread.join();
}

Result<ReplyReceiver<DesktopReply>> send_settings_to_desktop_thread(DesktopHandle& handle, const AppSettings& settings) {
    // Checked here as well, so a bad hotkey is reported at once and never queued.
    auto hotkey = parse_hotkey(settings.hotkey);
    if (!hotkey) return hotkey.error();
    auto [reply_tx, reply_rx] = make_reply_slot<DesktopReply>();
    DesktopRequest request{settings, std::move(reply_tx)};
    // Queued before the wake is posted; the other way round the thread could wake, find nothing
    // and leave the request lying.
    if (!handle.requests_ || handle.requests_->try_send(request) != OfferResult::accepted)
        return make_error(std::string(kDesktopThreadGone));
    if (!handle.poster_ || !handle.poster_->post_thread_message(desktop_event::wake))
        return make_error(std::string(kDesktopWakeFailed));
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(reply_rx);
}

}  // namespace murvale::app
