/*
 * Drives recovery from a backup through three background jobs, each begun by a window handler and
 * finished in a timer callback: choosing a file, checking it, and restoring it. A passed check
 * stores a candidate and moves the phase to Checked, the only phase from which a restore starts;
 * choosing another file or editing the path drops that candidate. The handlers share the phase,
 * the generation counter and the pending flag, and the pending flag keeps a file choice and a
 * check from overlapping. The window is fetched again in every handler and callback because it may
 * be gone by then.
 */
#include "recovery/recovery_controller.h"

#include "murvale/core/shell_helpers.h"

#include <QStringList>

namespace murvale::app::recovery {

namespace {

// The size is passed along because a string_view need not end in a NUL.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString friendly(std::string_view error) { return qs(friendly_error_text(error)); }
// Invalid UTF-8 (a path the text cannot hold) becomes U+FFFD.
QString path_text(const fs::path& p) { return QString::fromStdString(p.string()); }

const QString kNotChecked = QStringLiteral("尚未检查");
const QString kChecking = QStringLiteral("正在检查");
const QString kPassed = QStringLiteral("检查通过");
const QString kFailed = QStringLiteral("检查未通过");
// Shown when a file choice or a check is refused, including after the user has stopped waiting for
// a job that has not yet replied.
const QString kReadOnlyStillEnding = QStringLiteral("上次只读操作仍在后台结束中，请稍后重试。");

// Serves both a refused path and a failed check. The closing sentence holds for both, since
// neither of them reaches start_commit.
QString check_failure_detail(const std::string& error) {
    return QStringLiteral("备份检查未通过：") + friendly(error) + QStringLiteral("\n\n未修改当前命令库。");
}

// Starts `timer` afresh with `tick` (a running timer is restarted with the new callback).
void restart_timer(QTimer& timer, int interval_ms, std::function<void()> tick) {
    timer.stop();
    // Without this, each restart would add one more callback, and the older ones would go on
    // firing with their old receiver and ticket.
    QObject::disconnect(&timer, &QTimer::timeout, nullptr, nullptr);
    QObject::connect(&timer, &QTimer::timeout, &timer, std::move(tick));
    // The timer repeats until the callback stops it, which each callback does once its poll
    // returns anything other than pending.
    timer.setSingleShot(false);
    timer.start(interval_ms);
}

// Skipping empty parts removes doubled and trailing separators, but also the leading one, so that
// is reported through `rooted`. For example, `/a//b/` gives rooted = true and the parts a, b,
// while `a\b` gives the same parts with rooted = false.
QStringList path_components(const QString& text, bool& rooted) {
    rooted = !text.isEmpty() && (text.front() == QLatin1Char('/') || text.front() == QLatin1Char('\\'));
    QString normal = text;
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return normal.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

}  // namespace

// With a count of 12 and a size of 4096, the second line reads "12 条命令" and the third "文件大小：4096
// 字节".
QString check_summary(const RecoveryCandidate& c) {
    return QStringLiteral("备份检查通过\n") + QString::number(c.count) + QStringLiteral(" 条命令\n文件大小：") +
           QString::number(c.size_bytes) + QStringLiteral(" 字节\n文件指纹（SHA-256）：") + QString::fromStdString(c.sha256) +
           QStringLiteral("\n来源：") + path_text(c.path);
}

// Compares text only: the disk is not consulted, letter case counts, and "." or ".." parts are not
// resolved. `C:\a\\b\` equals `C:/a/b`, but `/a/b` does not equal `a/b`.
bool same_path_text(const QString& a, const QString& b) {
    bool rooted_a = false, rooted_b = false;
    const QStringList pa = path_components(a, rooted_a);
    const QStringList pb = path_components(b, rooted_b);
    return rooted_a == rooted_b && pa == pb;
}

// Any of the services may be an empty function; the handlers test each one before calling it.
RecoveryController::RecoveryController(std::function<RecoveryView*()> window, fs::path data_dir, RecoveryServices services)
    : window_(std::move(window)), data_dir_(std::move(data_dir)), services_(std::move(services)) {}

// Ends the polling only; a job already started is not told to stop here.
RecoveryController::~RecoveryController() {
    pick_timer_.stop();
    check_timer_.stop();
    commit_timer_.stop();
}

// Fills in texts only; the phase and the generation stay as they are.
void RecoveryController::show_damage(const QString& damaged_path, const std::string& error_text) {
    RecoveryView* view = window_();
    if (!view) return;
    const QString reason = friendly(error_text);
    view->set_damaged_path(damaged_path);
    view->set_damage_reason(reason);
    view->set_detail_text(QStringLiteral("启动检查未通过：") + reason + QStringLiteral("\n\n当前命令库保持原位，尚未执行替换。"));
    view->set_status_text(qs(kStartStatus));
}

// Example: a check started at generation 4 holds ticket 5. If the path is edited meanwhile, the
// generation becomes 6 and the phase Idle, so the reply for ticket 5 is dropped.
bool RecoveryController::reply_is_current(std::uint64_t ticket, RecoveryPhase started) const {
    return generation_ == ticket && phase_ == started;
}

// --- file choice ---------------------------------------------------------------------------------

void RecoveryController::start_recovery_pick() {
    RecoveryView* view = window_();
    if (!view) return;
    // Both tests are needed: abandoning a job clears `busy` at once, while the pending flag stays
    // set until that job's reply or disconnection is seen.
    if (view->busy() || read_only_job_pending_) {
        view->set_status_text(kReadOnlyStillEnding);
        return;
    }
    // Read before the chooser opens: it is the chooser's starting path, and the reply is later
    // compared with it to notice a path changed in the meantime.
    const QString start_text = view->source_path();
    if (!services_.choose_file) return;
    auto pending = services_.choose_file(view->toolkit_window(), std::string(kPickTitle), std::string(kPickFilter),
                                         start_text.toStdString());
    // Nothing has been changed yet, so a refusal needs no undoing.
    if (!pending) {
        view->set_status_text(QStringLiteral("无法选择备份：") + friendly(pending.message()));
        return;
    }
    // A pick that ends without a new path goes back to where it started, so that a passed check
    // and its tick stay usable.
    const RecoveryPhase started_from = phase_;
    read_only_job_pending_ = true;
    view->set_busy(true);
    view->set_cancellable(true);
    phase_ = RecoveryPhase::Picking;
    const std::uint64_t ticket = ++generation_;
    view->set_status_text(QStringLiteral("正在选择恢复备份；可停止等待并保留当前数据库…"));

    // std::function needs a copyable callback, so the receiver is held through a shared pointer,
    // which the connected callback keeps alive between ticks.
    auto receiver = std::make_shared<ReplyReceiver<FileChoiceReply>>(std::move(*pending));
    restart_timer(pick_timer_, kPickPollMs, [this, receiver, start_text, ticket, started_from] {
        std::optional<FileChoiceReply> reply;
        const ReplyPoll polled = receiver->poll(reply);
        if (polled == ReplyPoll::pending) return;
        // A lost channel is turned into a failed reply, so it takes the same route as other
        // failures and `busy` is still cleared.
        if (polled == ReplyPoll::disconnected)
            reply = FileChoiceReply{FileChoiceReply::Kind::failed, {}, std::string(kPickChannelClosed)};
        pick_timer_.stop();
        // Cleared before the ticket test. An abandoned choice returns at that test, and if the
        // flag were still set there, later choices and checks would stay refused.
        read_only_job_pending_ = false;
        if (!reply_is_current(ticket, RecoveryPhase::Picking)) return;
        RecoveryView* view = window_();
        if (!view) return;
        view->set_busy(false);
        view->set_cancellable(false);
        // The path shown now wins over the chooser's result, even if a file was chosen.
        if (view->source_path() != start_text) {
            phase_ = started_from;
            view->set_status_text(QStringLiteral("你已选择其他备份，未采用先前的文件选择结果。"));
            return;
        }
        switch (reply->kind) {
            case FileChoiceReply::Kind::failed:
                phase_ = started_from;
                view->set_status_text(QStringLiteral("无法选择备份：") + friendly(reply->error));
                break;
            case FileChoiceReply::Kind::cancelled:
                phase_ = started_from;
                view->set_status_text(QStringLiteral("已取消选择，所选备份保持不变。"));
                break;
            case FileChoiceReply::Kind::chosen:
                phase_ = RecoveryPhase::Idle;
                // The stored candidate describes the previous file, so it must not survive a new
                // choice.
                checked_candidate_.reset();
                view->set_source_path(path_text(reply->path));
                view->set_check_passed(false);
                view->set_confirmed(false);
                view->set_check_state(kNotChecked);
                view->set_detail_text(QStringLiteral("已选择备份，当前命令库未修改，请先检查备份。"));
                view->set_status_text(QStringLiteral("请先检查新备份，再确认恢复。"));
                break;
        }
        view->bring_to_front();
    });
}

// --- check ---------------------------------------------------------------------------------------

void RecoveryController::start_recovery_check() {
    RecoveryView* view = window_();
    if (!view) return;
    if (view->busy() || read_only_job_pending_) {
        view->set_status_text(kReadOnlyStillEnding);
        return;
    }
    // The earlier result is withdrawn before the path is examined, so a check that fails at any
    // later step leaves no candidate to restore.
    view->set_check_passed(false);
    view->set_confirmed(false);
    checked_candidate_.reset();

    // A missing path service counts as a refused path.
    auto path = services_.check_path ? services_.check_path(view->source_path().toStdString())
                                     : Result<fs::path>(make_error("文件路径无效或超出长度限制"));
    if (!path) {
        phase_ = RecoveryPhase::Failed;
        view->set_check_state(kFailed);
        view->set_detail_text(check_failure_detail(path.message()));
        view->set_status_text(QStringLiteral("请核对路径后重新选择有效的 Murvale 备份。"));
        return;
    }

    const std::uint64_t ticket = ++generation_;
    phase_ = RecoveryPhase::Checking;
    read_only_job_pending_ = true;
    view->set_busy(true);
    view->set_cancellable(true);
    view->set_check_state(kChecking);
    view->set_status_text(QStringLiteral("正在检查备份；你可以停止等待，原命令库不会被修改。"));

    auto [sender, receiver] = make_reply_slot<Result<RecoveryCandidate>>();
    Status started = services_.start_check ? services_.start_check(std::move(*path), std::move(sender))
                                           : Status(make_error("没有检查备份的后台任务"));
    // No timer is running for this job yet, so the flags set above must be undone here; no later
    // reply would do it.
    if (!started) {
        read_only_job_pending_ = false;
        phase_ = RecoveryPhase::Failed;
        view->set_busy(false);
        view->set_check_state(kFailed);
        view->set_cancellable(false);
        view->set_status_text(QStringLiteral("无法开始检查备份：") + friendly(started.message()));
        return;
    }
    auto slot = std::make_shared<ReplyReceiver<Result<RecoveryCandidate>>>(std::move(receiver));
    restart_timer(check_timer_, kJobPollMs, [this, slot, ticket] {
        std::optional<Result<RecoveryCandidate>> reply;
        const ReplyPoll polled = slot->poll(reply);
        if (polled == ReplyPoll::pending) return;
        if (polled == ReplyPoll::disconnected) reply.emplace(make_error(std::string(kCheckChannelClosed)));
        check_timer_.stop();
        // As with the file choice, this comes before the ticket test so that an abandoned check
        // still releases the flag.
        read_only_job_pending_ = false;
        if (!reply_is_current(ticket, RecoveryPhase::Checking)) return;
        RecoveryView* view = window_();
        if (!view) return;
        view->set_busy(false);
        view->set_cancellable(false);
        // The first dereference opens the optional, which is filled by now; the negation then
        // tests the Result inside it.
        if (!*reply) {
            phase_ = RecoveryPhase::Failed;
            view->set_check_state(kFailed);
            view->set_detail_text(check_failure_detail(reply->message()));
            view->set_status_text(QStringLiteral("该文件不能用于启动恢复，请选择受支持的 Murvale 备份（格式版本 1–5）。"));
            return;
        }
        phase_ = RecoveryPhase::Checked;
        view->set_detail_text(check_summary(**reply));
        view->set_check_passed(true);
        view->set_check_state(kPassed);
        view->set_status_text(QStringLiteral("请核对摘要并勾选确认；恢复前会完整保留原命令库及附属文件。"));
        // Moved last, because the summary above still reads the candidate from the reply.
        checked_candidate_ = std::move(**reply);
    });
}

// --- path edits ----------------------------------------------------------------------------------

void RecoveryController::on_recovery_source_edited() {
    // Must come before the generation changes. Otherwise the restore's reply would be stale and,
    // as a restore is not cancellable, `busy` would stay set.
    if (phase_ == RecoveryPhase::Committing) return;
    ++generation_;
    phase_ = RecoveryPhase::Idle;
    // The check is invalidated before the window is fetched, so this happens even when the window
    // is gone.
    checked_candidate_.reset();
    RecoveryView* view = window_();
    if (!view) return;
    view->set_check_passed(false);
    view->set_confirmed(false);
    view->set_check_state(kNotChecked);
    // An edit that reaches here while a pick or check runs abandons it; its reply is now stale,
    // so nothing else would ever clear `busy` and the window could no longer be left.
    if (view->cancellable()) view->set_busy(false);
    view->set_cancellable(false);
    view->set_detail_text(QStringLiteral("备份路径已变化，当前命令库未修改，请重新检查。"));
}

// --- restore -------------------------------------------------------------------------------------

void RecoveryController::start_recovery_commit() {
    RecoveryView* view = window_();
    if (!view) return;
    if (view->busy() || phase_ != RecoveryPhase::Checked) return;
    if (!checked_candidate_) {
        view->set_status_text(QStringLiteral("请先重新检查所选备份。"));
        return;
    }
    // A copy, because it is moved into the job below while the member keeps its value.
    RecoveryCandidate candidate = *checked_candidate_;
    // The tick and the path are read again at this moment, so a path that no longer matches the
    // checked file stops the restore.
    if (!view->confirmed() || !same_path_text(view->source_path(), path_text(candidate.path))) {
        view->set_check_passed(false);
        view->set_confirmed(false);
        view->set_status_text(QStringLiteral("所选备份或确认状态已变化，请重新检查。"));
        return;
    }
    const std::uint64_t ticket = ++generation_;
    phase_ = RecoveryPhase::CommitStarting;
    view->set_busy(true);
    // Busy without cancellable is the combination that apply_exit_rule refuses, which keeps the
    // window open during the restore.
    view->set_cancellable(false);
    view->set_status_text(QStringLiteral("正在后台保全并提交恢复；安全写入期间不可中止或退出。"));

    auto [sender, receiver] = make_reply_slot<Result<RecoveryOutcome>>();
    Status started = services_.start_commit ? services_.start_commit(data_dir_, std::move(candidate), std::move(sender))
                                            : Status(make_error("没有恢复命令库的后台任务"));
    if (!started) {
        phase_ = RecoveryPhase::Failed;
        view->set_busy(false);
        view->set_check_passed(false);
        view->set_confirmed(false);
        view->set_status_text(QStringLiteral("无法开始恢复：") + friendly(started.message()));
        return;
    }
    // Set only after the job has started; the reply is accepted in this phase alone.
    phase_ = RecoveryPhase::Committing;
    auto slot = std::make_shared<ReplyReceiver<Result<RecoveryOutcome>>>(std::move(receiver));
    restart_timer(commit_timer_, kJobPollMs, [this, slot, ticket] {
        std::optional<Result<RecoveryOutcome>> reply;
        const ReplyPoll polled = slot->poll(reply);
        if (polled == ReplyPoll::pending) return;
        if (polled == ReplyPoll::disconnected) reply.emplace(make_error(std::string(kCommitChannelClosed)));
        commit_timer_.stop();
        if (!reply_is_current(ticket, RecoveryPhase::Committing)) return;
        RecoveryView* view = window_();
        if (!view) return;
        view->set_busy(false);
        // The pass and the tick are withdrawn on success and failure alike.
        view->set_check_passed(false);
        view->set_confirmed(false);
        if (!*reply) {
            phase_ = RecoveryPhase::Failed;
            view->set_status_text(QStringLiteral("恢复未完成：") + friendly(reply->message()) +
                                  QStringLiteral("；请核对命令库和备份后重新检查。"));
            return;
        }
        phase_ = RecoveryPhase::Restored;
        // Set before the window hides, since hiding it can end the event loop and `restored()`
        // then has to give the right answer.
        restored_ = true;
        view->set_status_text(QStringLiteral("恢复完成：") + QString::number((*reply)->count) +
                              QStringLiteral(" 条命令；原现场保留在 ") + path_text((*reply)->incident_dir));
        (void)view->hide_window();
    });
}

// --- leaving -------------------------------------------------------------------------------------

bool RecoveryController::apply_exit_rule(RecoveryView& view) {
    // Three cases: busy and not cancellable refuses to leave; cancellable abandons the job and
    // leaves; neither leaves with nothing changed.
    if (view.busy() && !view.cancellable()) {
        view.set_status_text(qs(kCommitCannotStop));
        return false;
    }
    if (view.cancellable()) {
        // The abandoned job runs on; its pending flag stays until it replies, and the ticket
        // test drops that reply.
        ++generation_;
        phase_ = RecoveryPhase::Idle;
        view.set_busy(false);
        view.set_cancellable(false);
    }
    return true;
}

// Hides the window itself, whereas close_requested only answers and leaves the hiding to its
// caller.
void RecoveryController::keep_current_and_exit() {
    RecoveryView* view = window_();
    if (!view) return;
    if (apply_exit_rule(*view)) (void)view->hide_window();
}

bool RecoveryController::close_requested() {
    RecoveryView* view = window_();
    // With no window left there is nothing to hold open, so closing is allowed.
    if (!view) return true;
    return apply_exit_rule(*view);
}

}  // namespace murvale::app::recovery
