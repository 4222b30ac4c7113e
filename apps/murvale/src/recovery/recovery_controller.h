#pragma once
// The startup recovery window's controller: the state its callbacks share and the eight handlers
// (pick, pick reply, check, check reply, path edit, restore, restore reply, keep and exit).
//
// The library is touched only by the restore job, and only after a passed check, the user's tick
// and with the shown path still naming the checked file. Every job runs elsewhere and answers once
// through its own reply slot, which a repeating UI timer polls (20 ms for the file choice, 25 ms
// for the check and the restore), taking at most one message per tick. Each job start takes a
// ticket (the new generation) and sets a phase; a reply is applied only while both are unchanged.
// UI thread only.

#include "murvale/core/channel.h"
#include "murvale/core/result.h"
#include "murvale/runtime/recovery.h"
#include "services/close_guards.h"
#include "ui/window_view.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QWindow;

namespace murvale::app::recovery {

namespace fs = std::filesystem;
using runtime::recovery::RecoveryCandidate;
using runtime::recovery::RecoveryOutcome;

enum class RecoveryPhase : std::uint8_t {
    Idle = 0,
    Picking = 1,
    Checking = 2,
    Checked = 3,
    CommitStarting = 4,
    Committing = 5,
    Restored = 6,
    Failed = 7,
};

// What the controller reads and writes of the window (the adapter, or a recording fake). Hiding
// the only visible window ends the window's event loop; the toolkit window owns the file choice.
class RecoveryView : public WindowView {
public:
    virtual QString source_path() const = 0;
    virtual void set_source_path(const QString& value) = 0;
    virtual bool confirmed() const = 0;
    virtual void set_confirmed(bool value) = 0;
    virtual bool busy() const = 0;
    virtual void set_busy(bool value) = 0;
    virtual bool cancellable() const = 0;
    virtual void set_cancellable(bool value) = 0;
    virtual bool check_passed() const = 0;
    virtual void set_check_passed(bool value) = 0;
    virtual QString check_state() const = 0;
    virtual void set_check_state(const QString& value) = 0;
    virtual QString detail_text() const = 0;
    virtual void set_detail_text(const QString& value) = 0;
    virtual QString damaged_path() const = 0;
    virtual void set_damaged_path(const QString& value) = 0;
    virtual QString damage_reason() const = 0;
    virtual void set_damage_reason(const QString& value) = 0;
    virtual QString status_text() const = 0;
    virtual void set_status_text(const QString& value) = 0;
    virtual void bring_to_front() = 0;
};

// The one reply of a file choice.
struct FileChoiceReply {
    enum class Kind { chosen, cancelled, failed };
    Kind kind = Kind::cancelled;
    fs::path path;      // chosen
    std::string error;  // failed
};

// Either a pending choice (its single reply arrives later) or at once an error sentence.
using FileChooser = std::function<Result<ReplyReceiver<FileChoiceReply>>(
    QWindow* owner, const std::string& title, const std::string& filter, const std::string& start_path)>;
// A typed path, or the sentence refusing it; only looks at the text.
using PathCheck = std::function<Result<fs::path>(const std::string& text)>;
// Start the job's thread; an error is the system's text when the thread could not start.
using CheckStarter = std::function<Status(fs::path backup, ReplySender<Result<RecoveryCandidate>> reply)>;
using CommitStarter = std::function<Status(fs::path data_dir, RecoveryCandidate candidate,
                                           ReplySender<Result<RecoveryOutcome>> reply)>;

struct RecoveryServices {
    FileChooser choose_file;
    PathCheck check_path;
    CheckStarter start_check;
    CommitStarter start_commit;
};

inline constexpr std::string_view kPickTitle = "选择已审核的 Murvale 数据库备份";
// Name and pattern pairs, each part ended by a NUL, the list by one more.
inline constexpr std::string_view kPickFilter{"Murvale SQLite 备份\0*.db;*.sqlite\0所有文件\0*.*\0\0", 50};
inline constexpr std::string_view kPickChannelClosed = "文件选择辅助进程未返回结果";
inline constexpr std::string_view kCheckChannelClosed = "未收到备份检查结果，请重新检查。";
inline constexpr std::string_view kCommitChannelClosed = "恢复工作线程未返回结果；请保留现场并重启检查";
inline constexpr std::string_view kStartStatus = "请选择备份并检查，或保留现状退出；检查不会修改命令库。";
inline constexpr std::string_view kCommitCannotStop = kRecoveryCommitRunning;

inline constexpr int kPickPollMs = 20;
inline constexpr int kJobPollMs = 25;

// The five-line summary of a passed check.
QString check_summary(const RecoveryCandidate& candidate);

// Two paths as the same path: either slash separates, repeated and trailing separators do not
// matter, a leading one does.
bool same_path_text(const QString& a, const QString& b);

class RecoveryController {
public:
    // `window` upgrades the weak handle: null once the window is gone.
    RecoveryController(std::function<RecoveryView*()> window, fs::path data_dir, RecoveryServices services);
    ~RecoveryController();
    RecoveryController(const RecoveryController&) = delete;
    RecoveryController& operator=(const RecoveryController&) = delete;

    // The texts the window opens with: the path of murvale.db and why opening it failed.
    void show_damage(const QString& damaged_path, const std::string& error_text);

    // The handlers of the window's callbacks.
    void start_recovery_pick();
    void start_recovery_check();
    void on_recovery_source_edited();
    void start_recovery_commit();
    void keep_current_and_exit();
    // The window's close request under the exit rule: true lets the window hide.
    bool close_requested();

    RecoveryPhase phase() const { return phase_; }
    std::uint64_t generation() const { return generation_; }
    bool read_only_job_pending() const { return read_only_job_pending_; }
    const std::optional<RecoveryCandidate>& checked_candidate() const { return checked_candidate_; }
    bool restored() const { return restored_; }
    bool pick_polling() const { return pick_timer_.isActive(); }
    bool check_polling() const { return check_timer_.isActive(); }
    bool commit_polling() const { return commit_timer_.isActive(); }

private:
    // Steps 1 and 2 of the exit rule; false while a restore runs.
    bool apply_exit_rule(RecoveryView& view);
    // Ticket test: true when the reply may be applied.
    bool reply_is_current(std::uint64_t ticket, RecoveryPhase started) const;

    std::function<RecoveryView*()> window_;
    fs::path data_dir_;
    RecoveryServices services_;
    RecoveryPhase phase_ = RecoveryPhase::Idle;
    std::uint64_t generation_ = 0;
    bool read_only_job_pending_ = false;
    std::optional<RecoveryCandidate> checked_candidate_;
    bool restored_ = false;
    QTimer pick_timer_;
    QTimer check_timer_;
    QTimer commit_timer_;
};

}  // namespace murvale::app::recovery
