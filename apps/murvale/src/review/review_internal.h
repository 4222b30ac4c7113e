#pragma once
// The review session's record and its thread-local slot, shared by the review's source files.

#include "review/review_session.h"
#include "review/review_view.h"

#include "murvale/runtime/import_source.h"

#include <QTimer>

#include <initializer_list>
#include <memory>

namespace murvale::app::review_detail {

using import::ConflictChoice;
using import::ReviewBatch;
using import::ReviewCandidate;
using import::ReviewRow;
using import::RowStatus;

enum class Phase : std::uint8_t { idle = 0, picking = 1, waiting = 2, detached = 3, committing = 4 };

using CheckReceiver = ReplyReceiver<std::vector<ReviewCandidate>>;
using CommitReceiver = runtime::Reply<runtime::ImportOutcome>;

struct CheckRx {
    CheckReceiver rx;
    std::uint64_t serial = 0;
    std::uint8_t kind = 1;
};

struct IntakeNotice {
    QString title, text;
    int kind = 0;
};

struct Detail {
    std::optional<std::uint32_t> row;
    std::optional<Command> command;
};

// What one row's list entry and the search make of its command, and the fields they were made
// from. A refresh builds every shown entry again, and converting or lower-casing three strings
// per row of a 50,000-row batch would cost more than everything else in it; while a row's fields
// are unchanged its entry reuses these.
struct RowTexts {
    // Which command they were made from: a batch's serial and the row's command_changes, or,
    // for a batch without a serial, copies of the fields themselves.
    std::uint64_t batch_serial = 0;
    std::uint32_t command_changes = 0;
    std::string alias, title, target, source;
    bool has_command = false;
    bool filled = false;
    bool shown_filled = false;
    QString shown_alias, shown_title, shown_target;
    bool lowered_filled = false;
    std::string lowered;  // "alias title target" lower-cased
    // What the row's list entry was last made from besides the texts: while these and the texts
    // are unchanged the entry the window holds is still right.
    struct Shown {
        std::uint32_t command_changes = 0;
        ConflictChoice choice = ConflictChoice::add;
        RowStatus status = RowStatus::ready;
        bool checked = false, edited = false, has_command = false, clash = false, grouped = false;
        bool operator==(const Shown&) const = default;
    };
    Shown shown;
};

struct ReviewSession {
    explicit ReviewSession(runtime::RuntimeService s) : service(std::move(s)) {}
    ~ReviewSession();

    runtime::RuntimeService service;
    std::optional<CheckRx> check_rx;
    std::optional<import::ImportPreviewReceiver> read_rx;
    std::optional<PendingPick> pick_rx;
    std::optional<CommitReceiver> commit_rx;
    std::string source_path;
    QString source_label;
    std::vector<std::uint32_t> visible_ids;
    // The ids of the entries the window lists, in order, as the last refresh wrote them; nothing
    // when they were written otherwise.
    std::optional<std::vector<std::uint32_t>> shown_ids;
    std::uint64_t shown_serial = 0;  // of the batch they were written from
    std::vector<std::uint32_t> focus_ids;
    std::optional<ReviewBatch> batch;
    std::optional<std::vector<ReviewCandidate>> candidates;
    std::optional<IntakeNotice> intake_notice;
    std::optional<std::uint32_t> pinned_row;
    std::unique_ptr<ReviewView> window;
    std::unique_ptr<QTimer> poll_timer;
    std::uint64_t session_serial = 0;
    std::vector<RowTexts> row_texts;  // by row id
    std::unique_ptr<QTimer> detail_timer;
    Detail detail;
    Phase phase = Phase::idle;
    bool detail_dirty = false;
    // A cloud restore's batch: what the commit adopts, and what runs once after it.
    std::optional<RestoreAdoption> restore;
    std::function<void()> restore_done;
};

// The thread-local slot. `borrowed` is set while a review operation works on the session; a
// window callback that arrives then comes from the review's own writes and is ignored.
struct Slot {
    std::uint64_t counter = 0;
    std::unique_ptr<ReviewSession> session;
    bool borrowed = false;
    std::shared_ptr<const ReviewEnvironment> env;
};
Slot& slot();

// Holds the session for one operation; nothing when there is none or it is already held.
class Borrow {
public:
    Borrow() : s_(slot().borrowed ? nullptr : slot().session.get()) {
        if (s_) slot().borrowed = true;
    }
    ~Borrow() { release(); }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    void release() {
        if (s_) slot().borrowed = false;
        s_ = nullptr;
    }
    ReviewSession* get() const { return s_; }
    ReviewSession* operator->() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    ReviewSession* s_;
};

const ReviewEnvironment& env();

QString qs(std::string_view s);

// Phase, busy flag and cancel label together.
void set_review_phase(ReviewSession& s, Phase phase);
// Title, text and kind; the action label cleared; the serial advanced.
void show_review_notice(ReviewSession& s, const QString& title, const QString& text, int kind);
// Takes down the notice of a wait that has ended.
void clear_review_notice(ReviewSession& s);
void set_manager_busy_for_review();
void start_review_poll_timer(ReviewSession& s);

// The pattern with each "{}" filled in turn.
QString fmt(const char* pattern, std::initializer_list<QString> args);
// "新增", "跳过", "覆盖现有", "保留两者".
QString choice_text(ConflictChoice c);

// Refresh (review_table.cpp).
// The ids of the rows the filter and the search let through, in batch order; the lower-cased
// texts the search reads are kept in `texts` (by row id).
std::vector<std::uint32_t> filter_review_rows(const ReviewBatch& batch, int filter, const QString& search,
                                              std::vector<RowTexts>& texts);
ReviewRowView review_row_view(const ReviewRow& row, bool grouped);
QString status_label(const ReviewRow& row, bool grouped);
void refresh_review_window(ReviewSession& s);
void refresh_review_selection(ReviewSession& s);

// Handlers (review_handlers.cpp).
void install_review_handlers(ReviewView& window);
struct DetailEditOutcome {
    std::optional<QString> error;
    bool edited = false;
    bool counts_changed = false;
};
DetailEditOutcome commit_detail_edits(ReviewSession& s);

// Background work (review_jobs.cpp).
void read_import_file();
void commit_review_batch();
void review_poll_tick();

// Header texts by source kind; nothing for a file import without a batch.
QString header_title(std::optional<std::uint8_t> kind);
QString header_subtitle(std::optional<std::uint8_t> kind);

}  // namespace murvale::app::review_detail
