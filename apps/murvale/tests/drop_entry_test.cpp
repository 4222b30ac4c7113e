// Drag-and-drop entry: the collector with synthetic drags, the gate with fake neighbours, the
// manager's explanations and the preview list.

#include "shell_fakes.h"
#include "services/drop_entry.h"
#include "services/ui_state.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>

#include <fstream>

namespace murvale::app {
namespace {

using testing::qs;
using testing::spin_until;
using testing::TempDir;

// The callbacks capture this Recorder by pointer, so it has to outlive the collector or hook it
// feeds, which is why each test declares it first. Each handover becomes one element of drops, so
// a drag handed over in pieces would show up as several elements.
struct Recorder {
    std::vector<std::pair<bool, std::size_t>> hovers;
    std::vector<std::vector<std::string>> drops;
    DropCollector::HoverCallback hover() {
        return [this](bool h, std::size_t n) { hovers.emplace_back(h, n); };
    }
    DropCollector::DropCallback drop() {
        return [this](std::vector<std::string> p) { drops.push_back(std::move(p)); };
    }
};

TEST(DropCollectorTest, OneDropOfThreeFilesIsHandedOverOnceOnALaterTurn) {
    Recorder r;
    DropCollector c(r.hover(), r.drop());
    // "/a" is hovered twice. It is kept once, at the place where it was first seen, so four
    // notifications leave three paths.
    for (const char* p : {"/a", "/b", "/a", "/c"}) c.file_hovered(p);
    EXPECT_EQ(c.paths(), (std::vector<std::string>{"/a", "/b", "/c"}));
    // Every file of the drag gets its own drop notification, yet the test expects a single
    // handover with the whole list. That works because the handover waits for a later turn of the
    // event loop, which spin_until runs.
    c.file_dropped("/a");
    c.file_dropped("/b");
    c.file_dropped("/c");
    EXPECT_TRUE(r.drops.empty());  // never inside the drop notification
    ASSERT_TRUE(spin_until([&] { return !r.drops.empty(); }, 1000));
    EXPECT_EQ(r.drops, (std::vector<std::vector<std::string>>{{"/a", "/b", "/c"}}));
    // Delivering the drop also ends the hover state, so the last hover report is "not hovering, 0
    // files".
    EXPECT_EQ(r.hovers.back(), (std::pair<bool, std::size_t>{false, 0}));

    // The next drag starts afresh.
    c.file_hovered("/d");
    EXPECT_EQ(c.paths(), std::vector<std::string>{"/d"});
    // The first hover of a new drag also resets the dropped flag. If it stayed set, the new drag
    // would look already dropped.
    EXPECT_FALSE(c.dropped());
}

TEST(DropCollectorTest, ADragThatLeavesLeavesNothingBehind) {
    Recorder r;
    DropCollector c(r.hover(), r.drop());
    c.file_hovered("/a");
    c.file_hovered("/b");
    c.file_hovered("/c");
    // The hover callback carries the running number of collected paths, here 3 after the third
    // file.
    EXPECT_EQ(r.hovers.back(), (std::pair<bool, std::size_t>{true, 3}));
    // Cancelling empties the list and reports it at once; no event loop has to run in between.
    c.hover_cancelled();
    EXPECT_TRUE(c.paths().empty());
    EXPECT_EQ(r.hovers.back(), (std::pair<bool, std::size_t>{false, 0}));
    c.file_hovered("/x");
    EXPECT_EQ(c.paths(), std::vector<std::string>{"/x"});
    EXPECT_TRUE(r.drops.empty());
}

TEST(DropCollectorTest, TheWindowHookCollectsLocalFilesOfToolkitDrags) {
    Recorder r;
    // The hook is called directly with hand-made events, so the window is never shown and no real
    // drag is needed.
    auto hook = install_drop_collector(r.hover(), r.drop());
    QWindow window;
    QMimeData data;
    // One of the three URLs is a web address and is skipped, so the hover count below is 2. The
    // space and the non-ASCII name must come out as plain UTF-8 paths, not percent-encoded.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")), QUrl(QStringLiteral("https://example.com/x")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/中文"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    hook(window, enter);
    EXPECT_TRUE(enter.isAccepted());  // so that the window system lets it be dropped
    EXPECT_EQ(r.hovers.back(), (std::pair<bool, std::size_t>{true, 2}));
    // Both events just point at the mime data without owning it, so data has to live until the
    // hook has seen them.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    hook(window, drop);
    ASSERT_TRUE(spin_until([&] { return !r.drops.empty(); }, 1000));
    EXPECT_EQ(r.drops.front(), (std::vector<std::string>{"/tmp/a b.txt", "/tmp/中文"}));

    // Text without files is none of the collector's business.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent plain(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Returning false lets the event travel on to whoever else handles it.
    EXPECT_FALSE(hook(window, plain));
}

// Stands in for the manager window: the public fields script what the gate asks, and the setters
// record what the explanations show.
class FakeManager final : public ManagerShellView {
public:
    bool busy() const override { return is_busy; }
    bool has_unsaved_changes() const override { return dirty; }
    QString alias_text() const override { return alias; }
    QString title_text() const override { return draft_title; }
    // A new notice wipes the action, as code under test must set the action after showing the
    // notice. An action set before it would be lost here and fail the comparison. serial counts
    // the notices shown.
    void show_notice(int k, const QString& t, const QString& m, const QString& d) override {
        kind = k;
        title = t;
        message = m;
        detail = d;
        action_label.clear();
        action_flag = false;
        ++serial;
    }
    // Changes the title without touching serial, so a test can tell a cleared title from a newly
    // shown notice.
    void set_notice_title(const QString& t) override { title = t; }
    void set_notice_action(const QString& label, bool flag) override {
        action_label = label;
        action_flag = flag;
    }
    void set_status_text(const QString& t) override { status = t; }
    void set_elevated_notice_visible(bool v) override { notice_visible = v; }
    void invoke_discard() override { ++discards; }

    bool is_busy = false, dirty = false, action_flag = false, notice_visible = true;
    QString alias, draft_title, title, message, detail, action_label, status;
    int kind = 0, serial = 0, discards = 0;
};

// A review flow with scripted answers. The optional strings are empty for "go ahead" and hold the
// text of the refusal otherwise.
class FakeReview final : public ReviewFlow {
public:
    // The return value says whether a review window was there to bring forward; the gate takes
    // true as "a review is already open".
    bool bring_review_window_forward() override {
        ++brought;
        return open;
    }
    std::optional<std::string> waiting_text() override { return waiting; }
    std::optional<std::string> check_items_for_review(const std::vector<std::string>& paths, const ReviewContext&,
                                                      QObject*, import::ReviewSourceKind) override {
        // The paths are recorded before the answer is given, so even a refused check leaves an
        // entry. An empty list therefore proves that the gate stopped earlier.
        checked.push_back(paths);
        return refusal;
    }
    std::optional<std::string> open_review_for_candidates(import::ReviewSourceKind, std::vector<import::ReviewCandidate>,
                                                          const std::vector<std::uint64_t>&, const ReviewContext&,
                                                          QObject*) override {
        return std::nullopt;
    }
    bool commit_in_progress() override { return committing; }
    void finish_folder_scan(Result<FolderScanResult>, const std::string& folder) override {
        scanned_folders.push_back(folder);
    }
    std::vector<std::string> scanned_folders;

    bool open = false, committing = false;
    int brought = 0;
    std::optional<std::string> waiting, refusal;
    std::vector<std::vector<std::string>> checked;
};

// The review flow is registered in state shared by the whole process. It is reset before and after
// each test, so a fake from one test cannot answer in the next.
class DropGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_ui_state();
        set_review_flow(review);
    }
    void TearDown() override { reset_ui_state(); }
    std::shared_ptr<FakeReview> review = std::make_shared<FakeReview>();
    ReviewContext context = std::make_shared<ReviewContextSlot>();
    FakeManager manager;
};

// Each step leaves the conditions of later checks in place while an earlier one still applies, so
// the outcome shows which check comes first.
TEST_F(DropGateTest, TheChecksRunInOrder) {
    using Kind = DropOutcome::Kind;
    const std::vector<std::string> paths{"/a"};
    // An empty path list is turned down before anything else is looked at.
    EXPECT_EQ(accept_dropped_paths({}, context, &manager, nullptr), (DropOutcome{Kind::no_local_files, {}}));

    // The review is open and the manager is busy at the same time. The review has to win, and its
    // waiting text travels in the outcome.
    review->open = true;
    review->waiting = "还有 3 项等你检查";
    manager.is_busy = true;
    EXPECT_EQ(accept_dropped_paths(paths, context, &manager, nullptr), (DropOutcome{Kind::review_busy, "还有 3 项等你检查"}));
    // The waiting text stays set here. With no window to bring forward it no longer blocks, and
    // the busy manager is reported instead.
    review->open = false;
    EXPECT_EQ(accept_dropped_paths(paths, context, &manager, nullptr), (DropOutcome{Kind::manager_busy, {}}));
    manager.is_busy = false;
    manager.dirty = true;
    // The draft goes by its display name, else its alias, as the manager's notices name it.
    struct Named {
        const char* alias;
        const char* title;
        const char* name;
    };
    for (const Named& n : std::vector<Named>{{"", "", "新命令"},
                                            {"  ", "\t", "新命令"},
                                            {"zz", "", "zz"},
                                            {" zz\u3000", "  \u3000 ", "zz"},
                                            {"zz", " 计算器 ", "计算器"},
                                            {"", "Calc", "Calc"}}) {
        SCOPED_TRACE(std::string(n.alias) + "|" + n.title);
        manager.alias = QString::fromUtf8(n.alias);
        manager.draft_title = QString::fromUtf8(n.title);
        EXPECT_EQ(accept_dropped_paths(paths, context, &manager, nullptr), (DropOutcome{Kind::unsaved_draft, n.name}));
    }
    // None of the refusals so far reached the review flow, so nothing was handed over halfway.
    EXPECT_TRUE(review->checked.empty());

    manager.dirty = false;
    // A refusal by the review flow itself comes back as Kind::refused, with its text unchanged.
    review->refusal = "一次最多检查 128 个项目";
    EXPECT_EQ(accept_dropped_paths(paths, context, &manager, nullptr), (DropOutcome{Kind::refused, "一次最多检查 128 个项目"}));
    review->refusal.reset();
    // The manager may be null. Its busy and draft checks are then skipped, and the paths go
    // straight to the review flow.
    EXPECT_EQ(accept_dropped_paths(paths, context, nullptr, nullptr), (DropOutcome{Kind::started, {}}));
    EXPECT_EQ(review->checked.back(), paths);

    // Without a review flow in this build, the check is refused with a clear sentence.
    set_review_flow(nullptr);
    EXPECT_EQ(accept_dropped_paths(paths, context, nullptr, nullptr),
              (DropOutcome{Kind::refused, std::string(kNoReviewFlow)}));
}

TEST_F(DropGateTest, TheManagerExplainsEachRefusal) {
    using Kind = DropOutcome::Kind;
    // One row per outcome: kind is the number given to show_notice, and an empty action means that
    // the notice offers no button. flag is the second argument of set_notice_action.
    struct Case {
        DropOutcome outcome;
        int kind;
        const char* title;
        const char* message;
        const char* action;
        bool flag;
    };
    // A long name is quoted cut, as every notice of the manager quotes it.
    std::string long_name, cut_title = "「";
    // The name has 1300 characters, of which the notice keeps 80 followed by an ellipsis. Each
    // character takes three bytes in UTF-8, so a cut at 80 bytes instead of 80 characters would
    // fail here.
    for (int i = 0; i < 1300; ++i) long_name += "名";
    for (int i = 0; i < 80; ++i) cut_title += "名";
    cut_title += "…」还没保存";
    // The first row points into cut_title, so that string must not change or go away while the
    // table is in use. An empty review_busy detail gets a general sentence, while a given one is
    // shown as it is. The refusal "保存队列忙" is replaced by a fuller sentence that asks the user to
    // try again.
    const std::vector<Case> cases = {
        {{Kind::unsaved_draft, long_name}, 3, cut_title.c_str(), "保存后再把文件拖进来。拖入的项目还没有被处理。", "立即保存", false},
        {{Kind::no_local_files, {}}, 4, "无法添加拖入的项目", "拖进来的内容里没有本地文件", "", false},
        {{Kind::review_busy, {}}, 1, "已有项目正在检查", "已经有一批项目在等你检查", "查看", true},
        {{Kind::review_busy, "还差 2 项"}, 1, "已有项目正在检查", "还差 2 项", "查看", true},
        {{Kind::manager_busy, {}}, 3, "暂时不能添加拖入的项目", "命令管理器正在处理上一项操作，完成后再拖入", "", false},
        {{Kind::unsaved_draft, "新命令"}, 3, "「新命令」还没保存", "保存后再把文件拖进来。拖入的项目还没有被处理。", "立即保存", false},
        {{Kind::refused, "保存队列忙"}, 4, "无法添加拖入的项目", "Murvale 正在保存上一项，请稍候再试。", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh manager for each row makes serial == 1 mean exactly one notice for this outcome.
        FakeManager m;
        explain_drop_refused(m, c.outcome);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_EQ(m.title, QString::fromUtf8(c.title));
        EXPECT_EQ(m.message, QString::fromUtf8(c.message));
        EXPECT_EQ(m.action_label, QString::fromUtf8(c.action));
        EXPECT_EQ(m.action_flag, c.flag);
        EXPECT_EQ(m.serial, 1);
    }
    FakeManager m;
    // A started check has nothing to explain, but an old notice title would be misleading. It is
    // cleared in place, and serial stays 0 because no notice is shown.
    m.title = QStringLiteral("旧通知");
    explain_drop_refused(m, {Kind::started, {}});
    EXPECT_TRUE(m.title.isEmpty());
    EXPECT_EQ(m.serial, 0);
}

TEST(DropPreviewManifestTest, ReadsAJsonArrayOfPathsOrSaysWhy) {
    TempDir dir;
    // The temporary stream is destroyed at the end of its statement, so the text is flushed and
    // the file closed before the path is returned. Writing the same name again replaces the old
    // content.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    };
    // The argument list has the program name first, as on a real command line.
    auto read = [](const std::string& path) {
        return read_drop_preview_manifest({"murvale", "--drop-preview-manifest", path});
    };

    // The option without a value is not an error. The result is ok and holds an empty optional,
    // meaning that no preview list was asked for.
    auto none = read_drop_preview_manifest({"murvale", "--drop-preview-manifest"});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);

    // Blanks and a newline around the array are accepted. The text passes through two layers of
    // escaping: the four backslashes here are two in the file and one in the decoded path.
    auto good = read(write("good.json", "  [\"/a b\", \"C:\\\\x.lnk\"]\n"));
    ASSERT_TRUE(good.ok()) << good.message();
    EXPECT_EQ(**good, (std::vector<std::string>{"/a b", "C:\\x.lnk"}));

    const std::string missing = (dir / "missing.json").string();
    auto gone = read(missing);
    ASSERT_FALSE(gone.ok());
    // rfind with position 0 tests for a prefix. What follows the path is the reason for the
    // failure, whose wording the test leaves open.
    EXPECT_EQ(gone.message().rfind("无法读取拖拽测试清单 " + missing + ": ", 0), 0u) << gone.message();

    // The third text starts with a valid array but has something after it, which must be refused
    // as well instead of being ignored.
    for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
             {"object.json", "{\"a\": 1}"}, {"numbers.json", "[1]"}, {"trailing.json", "[\"/a\"] x"}}) {
        SCOPED_TRACE(name);
        auto bad = read(write(name, text));
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.message().rfind("拖拽测试清单必须是 JSON 字符串数组: ", 0), 0u) << bad.message();
    }
    EXPECT_EQ(read(write("object.json", "{\"a\": 1}")).message(),
              "拖拽测试清单必须是 JSON 字符串数组: 类型不对，应为字符串数组，实际为对象");
    // Positions in the message count from 1: the integer sits at index 1 and is reported as item
    // 2.
    EXPECT_EQ(read(write("numbers.json", "[\"/a\", 1]")).message(),
              "拖拽测试清单必须是 JSON 字符串数组: 第 2 项：类型不对，应为字符串，实际为整数");
    // An empty array is well-formed JSON but still refused, with a message of its own. Leaving out
    // the value of the option is the accepted way to ask for nothing.
    auto empty = read(write("empty.json", "[]"));
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.message(), "拖拽测试清单不能为空");
}

}  // namespace
}  // namespace murvale::app
