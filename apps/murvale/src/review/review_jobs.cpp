// The review's background work and its poll: the file read, the store's apply, the file dialog
// and the check of dropped items each answer once on a channel kept in the session; a 20 ms UI
// timer runs while one of them is outstanding and turns the answer into the next state.

#include "review/review_internal.h"

#include "murvale/core/shell_helpers.h"
#include "murvale/runtime/import_source.h"

#include <QCoreApplication>

#include <thread>

namespace murvale::app::review_detail {

namespace {

// Stands in for an error text when a channel ends without delivering a value, so there is no
// message from the worker to show.
constexpr std::string_view kWorkerGone = "后台操作已结束，请重试。";

QString friendly(const std::string& error) { return QString::fromStdString(friendly_error_text(error)); }

// What the tick does after the poll released the session.
struct PollOutcome {
    // Set when an answer arrives in the detached phase: the wait was given up, so the tick ends
    // the whole session instead of using the answer.
    bool close = false;
    // Asks the tick to call read_import_file, which needs to borrow the session itself and would
    // do nothing while the poll still holds it.
    bool start_read = false;
    // The library's contents changed, so the launcher and the manager list must be refreshed.
    bool library_changed = false;
    // Only a fully successful commit sets this; a commit that saved its data but reported an error
    // leaves the window open for its notice.
    bool auto_close = false;
    // The session the delayed close is meant for, compared when that close comes due.
    std::uint64_t serial = 0;
    // A restore's callback, run once the session is no longer held.
    std::function<void()> restore_done;
};

// Stops the ticks but keeps the timer object, so a later step can start it again. A session
// without a timer is left as it is.
void stop_poll(ReviewSession& s) {
    if (s.poll_timer) s.poll_timer->stop();
}

import::ImportLibrary library_of(const runtime::RuntimeService& service) {
    // The callback captures the service by value, so it does not depend on the review session
    // still existing when it is called. A poisoned index becomes an error here, before the
    // commands are listed.
    return {service.data_dir(), [service]() -> Result<std::vector<Command>> {
                if (service.index() && service.index()->poisoned()) return make_error("索引锁错误");
                return runtime::list_commands(service);
            }};
}

// A batch replaces the old one: the detail panel's memory, pending typing and the row it showed
// go with it; the next refresh shows a row of the new batch, if it has one.
void forget_detail(ReviewSession& s) {
    // The session's own memory is cleared first and does not depend on a window; only the panel
    // writes below need one.
    s.detail = {};
    s.detail_dirty = false;
    s.pinned_row.reset();
    if (s.detail_timer) s.detail_timer->stop();
    if (!s.window) return;
    ReviewView& w = *s.window;
    // -1 stands for no row. The callers hold the session while these setters run, so callbacks the
    // writes cause in the window are ignored and cannot store the blanked fields as edits.
    w.set_selected_row(-1);
    w.set_detail_error(QString());
    w.set_detail_heading(QString());
    w.set_detail_status(QString());
    w.set_detail_status_tone(0);
    w.set_detail_choice(0);
    w.set_detail_message(QString());
    w.set_detail_note(QString());
    w.set_detail_existing(QString());
    w.set_detail_incoming(QString());
    w.set_detail_hint(QString());
    w.set_detail_alias(QString());
    w.set_detail_title(QString());
    w.set_detail_target(QString());
    w.set_detail_category(QString());
}

// The source panel's description belongs to the read that made it; a new read starts without.
void forget_source_label(ReviewSession& s) {
    // Cleared in both places, because the session keeps its own copy of the text the window shows.
    s.source_label.clear();
    if (s.window) s.window->set_source_file_detail(QString());
}

// Looks at the four channels in turn while holding the session. A pending channel is left alone;
// an answered one is removed before its result is handled, so each answer is used once. Work that
// must run without the borrow is only noted in out, for review_poll_tick to do after this returns.
void poll_review_results(PollOutcome& out) {
    Borrow b;
    if (!b) return;
    ReviewSession& s = *b.get();
    // 1. The item check.
    if (s.check_rx) {
        std::optional<std::vector<ReviewCandidate>> value;
        // Any state but pending ends the wait. The value can still be empty then, which means the
        // worker ended without answering.
        const ReplyPoll state = s.check_rx->rx.poll(value);
        if (state != ReplyPoll::pending) {
            // Moved out before the reset because the serial and the kind are still needed below.
            const CheckRx check = std::move(*s.check_rx);
            s.check_rx.reset();
            // An answer whose serial differs from the session's is dropped without touching the
            // phase, the timer or the batch. With a check started under serial 4 and a session now
            // at 5, only the receiver is removed.
            const bool ours = check.serial == s.session_serial;
            if (ours && (s.phase == Phase::waiting || s.phase == Phase::detached)) stop_poll(s);
            if (ours && s.phase == Phase::detached) {
                out.close = true;
                return;
            }
            if (ours && s.phase == Phase::waiting) {
                set_review_phase(s, Phase::idle);
                if (value) {
                    // Copied before the next statement moves the value into the batch; the session
                    // keeps the candidates beside the batch built from them.
                    s.candidates = *value;
                    // The commands are listed again now, so the batch is compared with the library
                    // as it is when the answer arrives, not with the snapshot the check started
                    // from.
                    s.batch = import::build_review_batch(check.kind, std::move(*value), runtime::list_commands(s.service),
                                                         false);
                    forget_detail(s);
                    clear_review_notice(s);
                    refresh_review_window(s);
                } else {
                    show_review_notice(s, QStringLiteral("无法检查这些项目"), friendly(std::string(kWorkerGone)), 4);
                }
            }
        }
    }
    // 2. The file choice.
    if (s.pick_rx) {
        std::optional<PickOutcome> value;
        const ReplyPoll state = s.pick_rx->poll(value);
        if (state != ReplyPoll::pending) {
            s.pick_rx.reset();
            // The poll for the dialog ends here; if a file was chosen, read_import_file starts the
            // timer again for the read.
            stop_poll(s);
            if (s.phase == Phase::detached) {
                out.close = true;
                return;
            }
            set_review_phase(s, Phase::idle);
            if (!value || value->kind == PickOutcome::Kind::failed) {
                show_review_notice(s, QStringLiteral("无法选择文件"),
                                   friendly(value ? value->text : std::string(kWorkerGone)), 4);
            } else if (value->kind == PickOutcome::Kind::chosen) {
                // The path must be in the session before the tick acts on start_read, since
                // read_import_file takes it from there and has no parameter for it.
                s.source_path = value->text;
                if (s.window) s.window->set_source_file_name(QString::fromStdString(s.source_path));
                forget_source_label(s);
                out.start_read = true;
            } else {
                // Cancelled: nothing is being chosen any more.
                clear_review_notice(s);
                refresh_review_window(s);
            }
        }
    }
    // 3. The file read.
    if (s.read_rx) {
        std::optional<Result<import::ImportPreview>> value;
        const ReplyPoll state = s.read_rx->poll(value);
        if (state != ReplyPoll::pending) {
            s.read_rx.reset();
            stop_poll(s);
            if (s.phase == Phase::detached) {
                out.close = true;
                return;
            }
            set_review_phase(s, Phase::idle);
            if (!value) {
                show_review_notice(s, QStringLiteral("无法读取文件"), friendly(std::string(kWorkerGone)), 4);
            } else if (!value->ok()) {
                show_review_notice(s, QStringLiteral("无法读取文件"), friendly(value->message()), 4);
            } else {
                import::ImportPreview preview = std::move(**value);
                // Built before the drafts are moved away below, as it needs their count. Twelve
                // drafts give the kind label, the encoding label and "12 条", joined by " · ".
                s.source_label = QString::fromStdString(preview.kind_label + " · " + preview.encoding_label + " · " +
                                                        std::to_string(preview.drafts.size()) + " 条");
                if (s.window) s.window->set_source_file_detail(s.source_label);
                auto drafts = import::review_candidates_from_preview(std::move(preview.drafts));
                const bool replace_all = s.window && s.window->import_mode() == 1;
                s.batch = import::build_review_batch(0, std::move(drafts), runtime::list_commands(s.service), replace_all);
                forget_detail(s);
                refresh_review_window(s);
            }
        }
    }
    // 4. The commit.
    if (s.commit_rx) {
        std::optional<Result<runtime::ImportOutcome>> value;
        const ReplyPoll state = s.commit_rx->poll(value);
        if (state != ReplyPoll::pending) {
            s.commit_rx.reset();
            stop_poll(s);
            // Unlike the three steps above, a commit's answer has no detached exit: its result is
            // handled in full. The phase goes back to idle first, because setting it also writes
            // the busy flag that the success branch turns on again.
            set_review_phase(s, Phase::idle);
            // Three cases: no value gives the worker-ended text, a successful result gives an
            // empty string, and a failed one gives its own message. The searches in the text below
            // rely on this.
            const std::string error = !value ? std::string(kWorkerGone) : value->ok() ? std::string() : value->message();
            if (value && value->ok()) {
                const runtime::ImportOutcome& done = **value;
                // Counts what was written: 3 additions and 2 overwrites show as 5.
                const std::uint64_t n = done.additions + done.overwrites;
                // Read before the batch is reset below, since the toast's wording depends on the
                // source kind.
                const bool file = s.batch && s.batch->source_kind == 0;
                if (env().send_local_change) env().send_local_change();
                if (s.window) {
                    s.window->set_toast_text(file ? QStringLiteral("已导入 %1 条命令，备份已保存").arg(n)
                                                  : QStringLiteral("已添加 %1 条命令").arg(n));
                    s.window->set_toast_visible(true);
                    s.window->set_can_commit(false);
                    // The finished window takes no more input.
                    s.window->set_busy(true);
                }
                s.batch.reset();
                // Taking the callback out leaves the session without one, so it cannot run a
                // second time for this restore.
                out.restore_done = std::exchange(s.restore_done, nullptr);
                s.restore.reset();
                out.library_changed = true;
                out.auto_close = true;
                out.serial = s.session_serial;
            } else if (error.find("数据已提交") != std::string::npos) {
                // The commands are in: the launcher, the manager and the sync runner learn of it.
                s.batch.reset();
                // The restored commands are in the library, so the restore goes on.
                out.restore_done = std::exchange(s.restore_done, nullptr);
                s.restore.reset();
                forget_detail(s);
                if (s.window) s.window->set_can_commit(false);
                show_review_notice(s, QStringLiteral("命令已保存"), friendly(error), 3);
                if (env().send_local_change) env().send_local_change();
                out.library_changed = true;
                out.serial = s.session_serial;
            } else {
                refresh_review_window(s);
                show_review_notice(s, QStringLiteral("无法导入"), friendly(error), 4);
                // These two messages mean the library moved on since the batch was built.
                // Committing is switched off and the banner offers a new check. The action label
                // is set after the notice because showing a notice clears it.
                if (s.window && (error.find("命令清单已变化") != std::string::npos ||
                                 error.find("刚刚被修改") != std::string::npos)) {
                    s.window->set_banner_action_text(QStringLiteral("重新检查"));
                    s.window->set_can_commit(false);
                }
            }
        }
    }
}

}  // namespace

// Starts reading the file at source_path. It does nothing unless the session is free, idle and has
// a window, so a second call during a wait is ignored.
void read_import_file() {
    Borrow b;
    if (!b || b->phase != Phase::idle || !b->window) return;
    ReviewSession& s = *b.get();
    const bool replace_all = s.window->import_mode() == 1;
    // The old batch and its texts go before the read starts, so a read that cannot start or later
    // fails does not leave the previous file's rows on show.
    s.batch.reset();
    forget_detail(s);
    forget_source_label(s);
    refresh_review_window(s);
    auto started = import::start_import_preview(library_of(s.service), s.source_path, replace_all);
    if (!started.ok()) {
        show_review_notice(s, QStringLiteral("无法读取文件"), friendly(started.message()), 4);
        return;
    }
    s.read_rx = std::move(*started);
    set_review_phase(s, Phase::waiting);
    show_review_notice(s, QStringLiteral("正在读取…"), QStringLiteral("这一步不会修改你的命令，可以停止等待。"), 1);
    start_review_poll_timer(s);
}

void commit_review_batch() {
    Borrow b;
    // The idle check keeps a second commit from being queued while one is outstanding.
    if (!b || b->phase != Phase::idle || !b->batch || !b->window) return;
    ReviewSession& s = *b.get();
    // A plan that cannot be built ends here with the phase still idle and the batch kept, so the
    // rows can be changed and committed again.
    auto plan = import::build_apply_plan(*s.batch);
    if (!plan.ok()) {
        show_review_notice(s, QStringLiteral("无法导入"), friendly(plan.message()), 4);
        return;
    }
    set_review_phase(s, Phase::committing);
    // Chooses the request: a plain import without a restore, otherwise a cloud import. With an
    // empty space id the cloud request goes out with no aliases and no binding. The restore record
    // itself stays in the session until the answer succeeds or reports its data as saved.
    auto queued = [&] {
        if (!s.restore) return runtime::request_apply_import(s.service, import::to_store_import_plan(*plan));
        // A cloud restore adopts the source's record ids only when it carries a space.
        store::AliasRecordMap aliases;
        std::optional<store::CloudBinding> binding;
        if (!s.restore->space_id.empty()) {
            aliases = s.restore->alias_records;
            binding = store::CloudBinding{s.restore->space_id, s.restore->records};
        }
        return runtime::request_apply_cloud_import(s.service, import::to_store_import_plan(*plan), std::move(aliases),
                                                   std::move(binding));
    }();
    if (!queued.ok()) {
        // Nothing was queued, so no answer will come to end the committing phase; it has to be
        // undone here.
        set_review_phase(s, Phase::idle);
        show_review_notice(s, QStringLiteral("无法导入"), friendly(queued.message()), 4);
        return;
    }
    s.commit_rx = std::move(*queued);
    show_review_notice(s, QStringLiteral("正在保存命令"), QStringLiteral("正在备份并安全写入，请等候完成。"), 1);
    start_review_poll_timer(s);
}

void review_poll_tick() {
    PollOutcome out;
    poll_review_results(out);
    if (out.close) {
        // Empties the slot before anything else, so from here on a borrow finds no session while
        // the old one is being taken down.
        std::unique_ptr<ReviewSession> ended = std::move(slot().session);
        if (!ended) return;
        // This runs inside the poll timer's own signal: the timer goes later.
        if (ended->poll_timer) {
            ended->poll_timer->stop();
            ended->poll_timer.release()->deleteLater();
        }
        if (ended->window) (void)ended->window->hide_window();
        set_manager_busy_for_review();
        // The window goes with the session, on a later turn: this tick runs inside its timer.
        QTimer::singleShot(0, QCoreApplication::instance(), [s = std::shared_ptr<ReviewSession>(std::move(ended))] {});
        return;
    }
    // Runs after the poll gave up its borrow, so the callback can work on the session itself. What
    // follows relies on out, not on references into the session.
    if (out.restore_done) out.restore_done();
    if (out.start_read) read_import_file();
    if (out.library_changed) {
        if (env().refresh_launcher) env().refresh_launcher();
        if (env().refresh_manager_list) env().refresh_manager_list();
        if (out.auto_close)
            QTimer::singleShot(1500, QCoreApplication::instance(), [serial = out.serial] {
                // The 1.5 seconds leave the toast readable. If another session has taken over by
                // then, say serial 8 where this commit had 7, it is left open.
                if (current_review_serial() == serial) close_review_session();
            });
    }
}

}  // namespace murvale::app::review_detail

namespace murvale::app {

using namespace review_detail;

// Builds the batch from a copy of the candidates, because the window is handed both the batch and
// the original list.
Status open_review_for_candidates(import::ReviewSourceKind kind, std::vector<ReviewCandidate> candidates,
                                  const std::vector<std::uint64_t>& unticked, runtime::RuntimeService service) {
    ReviewBatch batch = import::build_review_batch(static_cast<std::uint8_t>(kind), candidates,
                                                   runtime::list_commands(service), false);
    std::vector<std::uint32_t> ids;
    // The unticked positions serve as row ids, which are 32 bits wide; larger values are dropped,
    // as a cast would wrap them onto another row. 4294967296, for one, would become row 0.
    for (auto p : unticked)
        if (p <= 0xFFFFFFFFull) ids.push_back(static_cast<std::uint32_t>(p));
    if (!ids.empty()) import::set_rows_checked(batch, ids, false);
    return open_import_review_window(std::move(batch), std::move(candidates), std::move(service), false);
}

Status check_items_for_review(import::ReviewSourceKind kind, std::vector<std::string> paths,
                              runtime::RuntimeService service) {
    // Taken here and moved into the job, so the worker compares the items with its own copy and
    // does not read the library from its thread.
    std::vector<Command> snapshot = runtime::list_commands(service);
    // Opens the window with an empty batch first, so there is a session to hold the channel and to
    // show the waiting notice. A failure to open returns before any work starts.
    MURVALE_TRY(open_review_for_candidates(kind, {}, {}, service));
    Borrow b;
    if (!b) return ok_status();
    ReviewSession& s = *b.get();
    auto [tx, rx] = make_reply_slot<std::vector<ReviewCandidate>>();
    // The serial ties the answer to this session, and the kind is kept because the batch is only
    // built once the answer arrives.
    s.check_rx = CheckRx{std::move(rx), s.session_serial, static_cast<std::uint8_t>(kind)};
    set_review_phase(s, Phase::waiting);
    if (s.window) s.window->set_summary_text(QStringLiteral("正在检查这些项目…"));
    show_review_notice(s, QStringLiteral("正在检查这些项目"), QStringLiteral("这一步不会修改你的命令，可以停止等待。"), 1);
    start_review_poll_timer(s);
    // The job owns all it needs and reports only through the sender, so it never touches the
    // session. The shared pointer lets the closure be copied while all copies use one sender.
    auto job = [tx = std::make_shared<ReplySender<std::vector<ReviewCandidate>>>(std::move(tx)),
                paths = std::move(paths), snapshot = std::move(snapshot)] {
        std::vector<std::filesystem::path> list(paths.begin(), paths.end());
        auto drafts = import::collect_item_drafts(list, snapshot, import::kDroppedItemCap, false);
        tx->send(prepare_review_candidates(drafts));
    };
    // The session is let go before the job is handed over; s must not be used below this line.
    b.release();
    // The environment may supply its own way to run the job; otherwise it gets a detached thread,
    // which nothing joins.
    if (env().start_check_thread) {
        env().start_check_thread(std::move(job));
    } else {
        try {
            std::thread(std::move(job)).detach();
        } catch (const std::system_error&) {
            // The job and its sender are gone: the poll reports the ended worker.
        }
    }
    return ok_status();
}

Status open_review_for_folder_scan(FolderScanResult result, const std::string& folder,
                                   runtime::RuntimeService service) {
    auto candidates = prepare_review_candidates(result.drafts);
    // Counted before the candidates are moved into the call below; the subtitles need the number
    // afterwards.
    const std::size_t found = candidates.size();
    MURVALE_TRY(open_review_for_candidates(import::ReviewSourceKind::folder_scan, std::move(candidates),
                                           result.unticked, std::move(service)));
    Borrow b;
    if (!b || !b->window) return ok_status();
    const QString f = QString::fromStdString(folder);
    // A scan cut short gets a different subtitle and also leaves an intake notice in the session,
    // followed by a refresh. A complete scan only changes the subtitle.
    if (result.limit_hit) {
        b->window->set_header_subtitle(
            QStringLiteral("已从「%1」发现 %2 个程序（共扫描 %3 项；已达扫描上限，建议选择更具体的子目录）。卸载器与辅助程序已默认取消勾选。")
                .arg(f)
                .arg(found)
                .arg(result.scanned));
        b->intake_notice = IntakeNotice{
            QStringLiteral("已达扫描上限，仅显示部分程序"),
            QStringLiteral("本次扫描达到上限（最多 300 个程序 / 4000 条目 / 3 层深度），已达扫描上限，建议选择更具体的子目录。"), 3};
        refresh_review_window(*b.get());
    } else {
        b->window->set_header_subtitle(
            QStringLiteral("已从「%1」发现 %2 个程序（共扫描 %3 项）。卸载器与辅助程序已默认取消勾选，确认后才会添加。")
                .arg(f)
                .arg(found)
                .arg(result.scanned));
    }
    return ok_status();
}

// Turns each end of a scan into one status sentence: scan failed, nothing found, window not
// opened, or opened with the count. Only a result with drafts opens a review.
QString folder_scan_outcome(Result<FolderScanResult> result, const std::string& folder,
                            const runtime::RuntimeService& service) {
    if (!result.ok()) return QStringLiteral("文件夹发掘失败：") + QString::fromStdString(friendly_error_text(result.message()));
    if (result->drafts.empty())
        return QStringLiteral("在「%1」（最多 3 层）中没有发现可添加的程序（.exe / .lnk / .bat / .cmd）。")
            .arg(QString::fromStdString(folder));
    // Read before the result is moved into the next call.
    const std::size_t n = result->drafts.size();
    Status opened = open_review_for_folder_scan(std::move(*result), folder, service);
    if (!opened.ok()) return QStringLiteral("未打开检查窗口：") + QString::fromStdString(friendly_error_text(opened.message()));
    return QStringLiteral("已发现 %1 个程序并打开检查窗口，确认后才会添加命令。").arg(n);
}

// Sends the same text to up to three places. Each hook is optional, and the manager's view may be
// null even when its hook is set.
void show_folder_scan_notice(const QString& text) {
    if (env().manager_view)
        if (ManagerShellView* m = env().manager_view()) m->set_status_text(text);
    if (env().launcher_status) env().launcher_status(text);
    if (env().integration_status) env().integration_status(text);
}

}  // namespace murvale::app
