/*
 * Runs the life of an import review from opening to closing, one session per thread at a time. The
 * session sits in a thread-local slot together with the hooks of the surrounding app. Opening and
 * closing take a Borrow on it, which can fail, and let go before they call the manager or show and
 * hide the window. Closing depends on the phase: an idle session ends, a running commit refuses,
 * and a pending pick or wait leaves the session hidden and detached, so new reviews are refused
 * until it is gone.
 */
#include "review/review_internal.h"

#include "murvale/core/shell_helpers.h"
#include "murvale/core/text.h"
#include "murvale/platform/system_tools.h"

#include <QCoreApplication>

namespace murvale::app {

namespace review_detail {

namespace {

constexpr std::string_view kFileSubtitle = "从备份或其他启动器带入命令。导入前会自动备份当前命令库，随时可以还原。";
constexpr std::string_view kDropSubtitle = "检查后再添加，不会自动覆盖你的命令。";
constexpr std::string_view kDetachedCheck = "刚才停止等待的项目仍在后台检查；检查结束后才能再次导入或添加。";
constexpr std::string_view kDetachedRead = "上次只读导入仍在安全收尾中；完成后才可重新打开导入窗口。";
constexpr std::string_view kBatchWaiting = "已经有一批项目在等你检查";
constexpr std::string_view kActionText = "导入或添加命令";

// Batches of source kind 1 and 2 are dropped or sent items, whose wait is an item check; other
// kinds, and a session without a batch, get the read text.
std::string detached_text(const ReviewSession& s) {
    const bool check = s.batch && (s.batch->source_kind == 1 || s.batch->source_kind == 2);
    return std::string(check ? kDetachedCheck : kDetachedRead);
}

void show_manager_busy_notice(ManagerShellView& m) {
    m.show_notice(3, QStringLiteral("暂时不能") + qs(kActionText),
                  QStringLiteral("命令管理器正在处理上一项操作，完成后再试。"), QString());
}

ManagerShellView* manager() { return env().manager_view ? env().manager_view() : nullptr; }

}  // namespace

// There is one slot per thread: a call from another thread sees a slot of its own, not this
// session.
Slot& slot() {
    static thread_local Slot s;
    return s;
}

// Falls back to a default environment, so callers can test each hook without first asking whether
// an environment was set.
const ReviewEnvironment& env() {
    static const ReviewEnvironment empty;
    return slot().env ? *slot().env : empty;
}

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

ReviewSession::~ReviewSession() {
    // The timers go first: none may fire into a half-released session.
    poll_timer.reset();
    detail_timer.reset();
}

QString header_title(std::optional<std::uint8_t> kind) {
    switch (kind.value_or(0)) {
        case 1: return QStringLiteral("添加拖入的项目");
        case 2: return QStringLiteral("添加发送到 Murvale 的项目");
        case 3: return QStringLiteral("添加开始菜单中的应用");
        case 4: return QStringLiteral("发掘文件夹中的程序");
        case 5: return QStringLiteral("添加系统常用命令");
        case 6: return QStringLiteral("从云端恢复命令");
        default: return QStringLiteral("导入命令");
    }
}

QString header_subtitle(std::optional<std::uint8_t> kind) {
    switch (kind.value_or(0)) {
        case 1:
        case 2: return qs(kDropSubtitle);
        case 3: return QStringLiteral("Murvale 在开始菜单里找到了这些应用。勾选你想添加的，可以先改名再添加。");
        case 4:
            return QStringLiteral(
                "Murvale 在所选文件夹里发现了这些程序（卸载器、更新程序等辅助项已默认取消勾选）。确认后才会添加。");
        case 5:
            // Without a Windows system folder the rows are the session's own programs.
            return platform::system_tools_are_stand_ins()
                       ? QStringLiteral("这些是在本机找到的常用系统工具。已经添加过的会标为重名。")
                       : QStringLiteral("这些是 Windows 自带的常用工具。已经添加过的会标为重名。");
        case 6: return QStringLiteral("检查从云端取回的命令。恢复前会自动备份当前命令库，随时可以还原。");
        default: return qs(kFileSubtitle);
    }
}

void set_review_phase(ReviewSession& s, Phase phase) {
    s.phase = phase;
    if (!s.window) return;
    s.window->set_busy(phase != Phase::idle);
    s.window->set_cancel_text(phase == Phase::picking || phase == Phase::waiting ? QStringLiteral("停止等待")
                                                                                 : QStringLiteral("取消"));
}

// The serial goes up last, so whatever reacts to it finds the new title, text and tone already in
// place.
void show_review_notice(ReviewSession& s, const QString& title, const QString& text, int kind) {
    if (!s.window) return;
    ReviewView& w = *s.window;
    w.set_banner_title(title);
    w.set_banner_text(text);
    w.set_banner_tone(kind);
    w.set_banner_action_text(QString());
    w.set_banner_serial(w.banner_serial() + 1);
}

void clear_review_notice(ReviewSession& s) {
    if (!s.window) return;
    s.window->set_banner_title(QString());
    s.window->set_banner_text(QString());
}

void set_manager_busy_for_review() {
    if (env().update_manager_busy) env().update_manager_busy();
}

// The timer is made once and reused. Its callback captures nothing, so it holds no pointer to a
// session that may have ended by the time it fires.
void start_review_poll_timer(ReviewSession& s) {
    if (!s.poll_timer) {
        s.poll_timer = std::make_unique<QTimer>();
        s.poll_timer->setInterval(20);
        QObject::connect(s.poll_timer.get(), &QTimer::timeout, [] { review_poll_tick(); });
    }
    s.poll_timer->start();
}

}  // namespace review_detail

using namespace review_detail;

void set_review_environment(std::shared_ptr<const ReviewEnvironment> e) { slot().env = std::move(e); }

// ---- Queries ----------------------------------------------------------------------------------

bool review_commit_in_progress() {
    const Slot& s = slot();
    return s.session && s.session->phase == Phase::committing;
}

// A session marked borrowed counts as pending whatever its phase; otherwise a detached one does
// not count, even though it still fills the slot.
bool review_batch_pending() {
    const Slot& s = slot();
    if (!s.session) return false;
    if (s.borrowed) return true;
    return s.session->phase != Phase::detached;
}

// Turns false once the user stops waiting: the phase is then detached, though the check may still
// run.
bool review_check_running() {
    const Slot& s = slot();
    return s.session && s.session->check_rx && s.session->phase == Phase::waiting;
}

std::optional<std::string> review_detached_work_message() {
    const Slot& s = slot();
    if (!s.session || s.session->phase != Phase::detached) return std::nullopt;
    return detached_text(*s.session);
}

// Returns whether a session exists, not whether a window was shown: a held session, a detached one
// and a window that fails to show all give true.
bool bring_review_window_forward() {
    ReviewView* window = nullptr;
    Phase phase = Phase::idle;
    std::string detached;
    {
        // What is needed later is copied out within this scope, so the session is no longer held
        // when the window and manager are called; their handlers may want it themselves.
        Borrow b;
        if (!b) return static_cast<bool>(slot().session);
        window = b->window.get();
        phase = b->phase;
        detached = detached_text(*b.get());
    }
    if (phase == Phase::detached) {
        if (ManagerShellView* m = manager()) m->set_status_text(qs(detached));
        return true;
    }
    if (window && window->show_window().ok()) {
        if (env().fit_window) env().fit_window(window->toolkit_window(), false);
        if (env().bring_to_front) env().bring_to_front(window->toolkit_window());
    }
    return true;
}

// The detail is read for unsaved_draft and other, not for the remaining named reasons.
// review_waiting gives the detached text when the session is detached, else the batch-waiting
// text.
std::string review_refusal_text(IntakeRefusal reason, std::string_view detail) {
    switch (reason) {
        case IntakeRefusal::no_local_files: return "拖进来的内容里没有本地文件";
        case IntakeRefusal::review_waiting: return review_detached_work_message().value_or(std::string(kBatchWaiting));
        case IntakeRefusal::manager_busy: return "命令管理器正在处理上一项操作，完成后再拖入";
        case IntakeRefusal::unsaved_draft: return "「" + text::quoted_value(detail) + "」还没保存，保存后再拖入";
        case IntakeRefusal::other: return std::string(detail);
    }
    return std::string(detail);
}

// ---- Opening and closing ----------------------------------------------------------------------

Status open_import_review_window(std::optional<import::ReviewBatch> batch,
                                 std::optional<std::vector<import::ReviewCandidate>> candidates,
                                 runtime::RuntimeService service, bool file_source) {
    // 1-2. One review at a time.
    if (slot().session) {
        Phase phase = slot().session->phase;
        std::optional<std::string> detached = review_detached_work_message();
        bring_review_window_forward();
        // With no batch the caller wanted just the window, and the open one will do. A batch that
        // arrives now is not queued: it is refused with an error, and an idle review also shows a
        // banner about it.
        if (!batch) return ok_status();
        if (phase == Phase::idle) {
            Borrow b;
            if (b)
                show_review_notice(*b.get(), QStringLiteral("又收到一批项目，这次没有添加"),
                                   QStringLiteral("请先完成或关闭当前这一批的检查，再重新添加那些项目。"), 3);
        }
        return make_error(detached.value_or(std::string(kBatchWaiting)));
    }
    // 3. The manager's own refusals, busy first.
    if (ManagerShellView* m = manager()) {
        // Both manager refusals come before a window is built, so nothing has to be undone.
        if (m->busy()) {
            show_manager_busy_notice(*m);
            return make_error("命令管理器正在处理上一项操作，请完成后再导入。");
        }
        if (m->has_unsaved_changes()) {
            show_unsaved_draft_notice(*m, qs(kActionText));
            return make_error("命令还有未保存的修改，请先保存后再导入。");
        }
    }
    // 4. A window of its own for every session.
    if (!env().make_window) return make_error("此版本还没有导入窗口");
    auto built = env().make_window();
    if (!built) return built.error();
    std::unique_ptr<ReviewView> window = std::move(*built);
    // 5-6. Theme (the repaint hook is the adapter's own).
    if (env().follow_theme) env().follow_theme(*window);
    // 7-8.
    const std::optional<std::uint8_t> kind = batch ? std::optional<std::uint8_t>(batch->source_kind) : std::nullopt;
    window->set_header_title(header_title(kind));
    window->set_header_subtitle(header_subtitle(kind));
    window->set_source_panel_visible(file_source);
    window->set_filter_index(0);
    window->set_search_text(QString());
    window->set_import_mode(0);
    // Start-menu batches with blocked rows open on filter 1, which passes neither blocked nor
    // conflicting rows; without blocked rows, or for other kinds, the list opens unfiltered.
    if (batch && batch->source_kind == 3 && import::review_counts(*batch).blocked > 0) window->set_filter_index(1);
    // 9-10.
    install_review_handlers(*window);
    // 11.
    auto session = std::make_unique<ReviewSession>(std::move(service));
    session->batch = std::move(batch);
    session->candidates = std::move(candidates);
    session->window = std::move(window);
    session->session_serial = ++slot().counter;
    // This plain pointer stays good after the session moves into the slot, because moving a
    // unique_ptr does not move the window it owns.
    ReviewView* view = session->window.get();
    // 12. The session is in the slot (and held) while it refreshes, so the window's own echoes of
    // the writes are told apart from the user's actions.
    slot().session = std::move(session);
    {
        Borrow b;
        refresh_review_window(*b.get());
    }
    // 13-14.
    set_manager_busy_for_review();
    // 15.
    Status shown = view->show_window();
    // On failure the session just placed in the slot is closed before the error is returned; left
    // there, it would block later reviews while showing nothing.
    if (!shown.ok()) {
        close_review_session();
        return shown;
    }
    // 16.
    if (env().fit_window) env().fit_window(view->toolkit_window(), true);
    if (env().bring_to_front) env().bring_to_front(view->toolkit_window());
    return ok_status();
}

// replace_all is saved first because the batch is moved into the opened session. The adoption data
// and commit callback stay in the request meanwhile and are attached afterwards.
Status open_restore_review(RestoreReviewRequest request, runtime::RuntimeService service) {
    const bool replace_all = request.batch.replace_all;
    request.batch.source_kind = static_cast<std::uint8_t>(import::ReviewSourceKind::cloud_restore);
    MURVALE_TRY(open_import_review_window(std::move(request.batch), std::move(request.candidates), std::move(service),
                                          false));
    Borrow b;
    if (!b || !b->batch) return ok_status();
    ReviewSession& s = *b.get();
    s.restore = std::move(request.adoption);
    s.restore_done = std::move(request.on_commit);
    // Opening set the import mode to 0, so the wanted mode is applied here. The flag goes on the
    // batch before the rows are recomputed, and the refresh comes last to show the result.
    s.batch->replace_all = replace_all;
    if (s.window) s.window->set_import_mode(replace_all ? 1 : 0);
    import::recompute_review_rows(*s.batch);
    refresh_review_window(s);
    return ok_status();
}

// Deferred to a later turn of the event loop, so a window handler that asks for closing has
// returned before the window is destroyed. The context object makes it run on the application's
// thread, whose slot must be the one holding the session.
void request_review_close() {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { close_review_session(); });
}

// Ends the session in the idle phase only. Without a session, or while it is held elsewhere, the
// call does nothing.
void close_review_session() {
    std::unique_ptr<ReviewSession> ended;
    {
        Borrow b;
        if (!b) return;
        switch (b->phase) {
            case Phase::committing:
                show_review_notice(*b.get(), QStringLiteral("正在保存命令"),
                                   QStringLiteral("数据库写入正在完成；请等候提交结果，不能直接中止。"), 1);
                return;
            case Phase::detached: return;
            case Phase::picking:
            case Phase::waiting: {
                // The session stays in the slot with its pending work; only the window is hidden.
                // Staying there makes open_import_review_window refuse a second review.
                set_review_phase(*b.get(), Phase::detached);
                const std::string text = detached_text(*b.get());
                ReviewView* window = b->window.get();
                b.release();
                set_manager_busy_for_review();
                if (ManagerShellView* m = manager()) m->set_status_text(qs(text));
                if (window) (void)window->hide_window();
                return;
            }
            case Phase::idle: break;
        }
        // The slot is emptied first, so the manager hook and any handlers that hiding may trigger
        // find no session.
        ended = std::move(slot().session);
    }
    set_manager_busy_for_review();
    // Timers stop first, then the window is taken out so the session dies before it, and the
    // window is hidden and destroyed last.
    ended->poll_timer.reset();
    ended->detail_timer.reset();
    std::unique_ptr<ReviewView> window = std::move(ended->window);
    ended.reset();
    if (window) (void)window->hide_window();
    window.reset();
}

// ---- For tests --------------------------------------------------------------------------------

std::uint64_t current_review_serial() { return slot().session ? slot().session->session_serial : 0; }

std::optional<std::uint8_t> current_review_phase() {
    if (!slot().session) return std::nullopt;
    return static_cast<std::uint8_t>(slot().session->phase);
}

bool review_poll_running() { return slot().session && slot().session->poll_timer && slot().session->poll_timer->isActive(); }

// Ends the session whatever its phase, even during a commit, and clears the borrowed mark. Unlike
// close_review_session it does not call the manager hook.
void release_review_session() {
    std::unique_ptr<ReviewSession> s = std::move(slot().session);
    slot().borrowed = false;
    if (s && s->window) (void)s->window->hide_window();
    s.reset();
}

void reset_review_state_for_tests() { release_review_session(); }

// ---- The drop entry's view --------------------------------------------------------------------

namespace {

// Lets the drop entry use the session through the ReviewFlow interface. Status results become
// optional texts: nullopt is success, a text is the message of the refusal. The context and
// QObject arguments are ignored.
class SessionReviewFlow final : public ReviewFlow {
public:
    explicit SessionReviewFlow(runtime::RuntimeService service) : service_(std::move(service)) {}
    // The app:: prefix picks the free function; unqualified, the name would mean this member,
    // which would call itself without end.
    bool bring_review_window_forward() override { return app::bring_review_window_forward(); }
    std::optional<std::string> waiting_text() override { return review_detached_work_message(); }
    std::optional<std::string> check_items_for_review(const std::vector<std::string>& paths, const ReviewContext&,
                                                      QObject*, import::ReviewSourceKind source) override {
        Status started = app::check_items_for_review(source, paths, service_);
        if (!started.ok()) return started.message();
        return std::nullopt;
    }
    std::optional<std::string> open_review_for_candidates(import::ReviewSourceKind source,
                                                          std::vector<import::ReviewCandidate> candidates,
                                                          const std::vector<std::uint64_t>& unticked,
                                                          const ReviewContext&, QObject*) override {
        Status opened = app::open_review_for_candidates(source, std::move(candidates), unticked, service_);
        if (!opened.ok()) return opened.message();
        return std::nullopt;
    }
    bool commit_in_progress() override { return review_commit_in_progress(); }
    void finish_folder_scan(Result<FolderScanResult> result, const std::string& folder) override {
        show_folder_scan_notice(folder_scan_outcome(std::move(result), folder, service_));
    }

private:
    runtime::RuntimeService service_;
};

}  // namespace

std::shared_ptr<ReviewFlow> make_review_flow(runtime::RuntimeService service) {
    return std::make_shared<SessionReviewFlow>(std::move(service));
}

}  // namespace murvale::app
