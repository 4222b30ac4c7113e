/*
 * Turns a window's drag events into one list of distinct local paths and decides whether their
 * check may start. The hook from install_drop_collector feeds a shared DropCollector, which
 * reports the hover count at once and posts the drop callback to a later turn of the event loop.
 * accept_dropped_paths runs the gates and starts the review, and explain_drop_refused puts its
 * outcome into the manager's notice. A manifest file named on the command line can supply a path
 * list without a drag.
 */
#include "services/drop_entry.h"

#include "murvale/core/shell_helpers.h"
#include "murvale/core/text.h"
#include "murvale/platform/fs.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace murvale::app {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The window sees the drag first (its own drop areas decide); a drag of local files is then
// accepted so that the window system completes the drop.
bool deliver_and_accept(QWindow& window, QDropEvent& event) {
    // QWindow::event is protected, while QObject::event is public and virtual, so the cast reaches
    // the window's own handler. The hook then returns true, which keeps the event from being
    // delivered to the window a second time.
    static_cast<QObject&>(window).event(&event);
    if (!event.isAccepted()) event.acceptProposedAction();
    return true;
}

constexpr std::uint64_t kMaxManifestBytes = 64ull << 20;

}  // namespace

// Keeps the order of first arrival. Repeats are ignored, so the paths a, b, a give a hover count
// of 2.
void DropCollector::add(const std::string& path) {
    if (std::find(paths_.begin(), paths_.end(), path) == paths_.end()) paths_.push_back(path);
}

void DropCollector::drag_entered(const std::vector<std::string>& paths) {
    paths_.clear();
    dropped_ = false;
    for (const auto& p : paths) add(p);
    hovering_ = true;
    hover(true, paths_.size());
}

void DropCollector::file_hovered(const std::string& path) {
    // The first file hovered after a drop starts a new list instead of joining the finished one.
    if (dropped_) {
        paths_.clear();
        dropped_ = false;
    }
    add(path);
    hovering_ = true;
    hover(true, paths_.size());
}

// The first file of a drop delivers the whole list; the rest find dropped_ set and only repeat the
// end of the hover. With a and b gathered on entry, file_dropped(a) posts both and file_dropped(b)
// posts nothing.
void DropCollector::file_dropped(const std::string& path) {
    if (dropped_) {
        hover(false, 0);
        return;
    }
    add(path);
    dropped_ = true;
    std::vector<std::string> list;
    // The swap leaves paths_ empty, so a pointer move right after the drop finds nothing to cancel
    // and dropped_ stays set for the remaining files.
    list.swap(paths_);
    hovering_ = false;
    hover(false, 0);
    // Never inside the window layer's drop notification.
    DropCallback on_drop = on_drop_;
    if (!on_drop) return;
    // The job owns copies of the callback and the list and does not refer to the collector, which
    // may be gone by the time it runs.
    QTimer::singleShot(0, QCoreApplication::instance(), [on_drop, list = std::move(list)]() mutable { on_drop(std::move(list)); });
}

void DropCollector::hover_cancelled() {
    paths_.clear();
    dropped_ = false;
    hovering_ = false;
    hover(false, 0);
}

void DropCollector::pointer_seen() {
    // Ordinary pointer moves arrive all the time; without this test each would call the hover
    // callback.
    if (hovering_ || !paths_.empty()) hover_cancelled();
}

std::vector<std::string> local_paths_of(const QMimeData* data) {
    std::vector<std::string> out;
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) out.push_back(url.toLocalFile().toStdString());
    }
    return out;
}

WindowEventHook install_drop_collector(DropCollector::HoverCallback on_hover, DropCollector::DropCallback on_drop) {
    // A std::function can be copied, so the state sits behind a shared pointer: copies of the hook
    // work on the same drag.
    auto collector = std::make_shared<DropCollector>(std::move(on_hover), std::move(on_drop));
    return [collector](QWindow& window, QEvent& event) {
        switch (event.type()) {
            case QEvent::DragEnter: {
                auto& drag = static_cast<QDropEvent&>(event);
                const auto paths = local_paths_of(drag.mimeData());
                // A drag without local files is left to the window's own handling and does not
                // touch the collector.
                if (paths.empty()) return false;
                collector->drag_entered(paths);
                return deliver_and_accept(window, drag);
            }
            case QEvent::DragMove: {
                auto& drag = static_cast<QDropEvent&>(event);
                // Moves are only accepted; the list was gathered on entry and is not built again.
                if (local_paths_of(drag.mimeData()).empty()) return false;
                return deliver_and_accept(window, drag);
            }
            case QEvent::DragLeave: collector->hover_cancelled(); return false;
            case QEvent::Drop: {
                auto& drop = static_cast<QDropEvent&>(event);
                const auto paths = local_paths_of(drop.mimeData());
                // A drop whose list cannot be read (the source went away, a time-out) still ends
                // the drag: the overlay goes, and the next drag counts from zero.
                if (paths.empty()) {
                    collector->hover_cancelled();
                    return false;
                }
                // The collector goes first, but its callback is only queued, so the window has
                // handled the drop before the paths are processed.
                for (const auto& p : paths) collector->file_dropped(p);
                return deliver_and_accept(window, drop);
            }
            // While a drag is over the window the window system sends it no pointer input of
            // its own: such input means the drag has gone, whether or not it said so. A move the
            // program sends itself (the hover refresh) says nothing about the drag.
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
                // spontaneous() is true for events that came from the window system and false for
                // those the program sent.
                if (event.spontaneous()) collector->pointer_seen();
                return false;
            case QEvent::HoverMove: collector->pointer_seen(); return false;
            default: return false;
        }
    };
}

// The gates run in a fixed order and the first that applies decides: no paths, a review already
// open, a busy manager, an unsaved draft, then the review flow's own check. Asking about the open
// review also brings its window forward. Without a manager its two gates are skipped. Nothing is
// started before the last step, so an earlier refusal leaves the dropped items untouched.
DropOutcome accept_dropped_paths(const std::vector<std::string>& paths, const ReviewContext& context,
                                 ManagerShellView* manager, QObject* owner) {
    using Kind = DropOutcome::Kind;
    if (paths.empty()) return {Kind::no_local_files, {}};
    ReviewFlow* flow = review_flow();
    if (flow && flow->bring_review_window_forward()) return {Kind::review_busy, flow->waiting_text().value_or("")};
    if (manager) {
        if (manager->busy()) return {Kind::manager_busy, {}};
        if (manager->has_unsaved_changes()) {
            return {Kind::unsaved_draft,
                    unsaved_draft_name(manager->title_text().toStdString(), manager->alias_text().toStdString())};
        }
    }
    const std::optional<std::string> refusal =
        flow ? flow->check_items_for_review(paths, context, owner) : std::optional<std::string>(kNoReviewFlow);
    // The flow answers with a message when it refuses; no value means that the check has started.
    if (refusal) return {Kind::refused, *refusal};
    return {Kind::started, {}};
}

// A started check clears the notice title, so an earlier refusal does not stay on show. Only a
// waiting review and an unsaved draft get an action button, since these are the cases the user can
// settle from the notice.
void explain_drop_refused(ManagerShellView& manager, const DropOutcome& outcome) {
    using Kind = DropOutcome::Kind;
    const QString refused_title = QStringLiteral("无法添加拖入的项目");
    switch (outcome.kind) {
        case Kind::started: manager.set_notice_title(QString()); break;
        case Kind::no_local_files:
            manager.show_notice(4, refused_title, qs(friendly_error_text("拖进来的内容里没有本地文件")), QString());
            break;
        case Kind::review_busy:
            manager.show_notice(1, QStringLiteral("已有项目正在检查"),
                                outcome.text.empty() ? QStringLiteral("已经有一批项目在等你检查") : qs(outcome.text),
                                QString());
            manager.set_notice_action(QStringLiteral("查看"), true);
            break;
        case Kind::manager_busy:
            manager.show_notice(3, QStringLiteral("暂时不能添加拖入的项目"),
                                QStringLiteral("命令管理器正在处理上一项操作，完成后再拖入"), QString());
            break;
        case Kind::unsaved_draft:
            manager.show_notice(3, QStringLiteral("「") + qs(text::quoted_value(outcome.text)) + QStringLiteral("」还没保存"),
                                QStringLiteral("保存后再把文件拖进来。拖入的项目还没有被处理。"), QString());
            manager.set_notice_action(QStringLiteral("立即保存"), false);
            break;
        case Kind::refused:
            manager.show_notice(4, refused_title, qs(friendly_error_text(outcome.text)), QString());
            break;
    }
}

Result<std::optional<std::vector<std::string>>> read_drop_preview_manifest(const cli::Args& args) {
    using Out = std::optional<std::vector<std::string>>;
    const auto path = cli::find_cli_option_value(args, "--drop-preview-manifest");
    // A missing option is a success without a list, which callers must tell apart from an error.
    if (!path) return Out();
    auto bytes = platform::read_file(*path, kMaxManifestBytes);
    if (!bytes) return make_error("无法读取拖拽测试清单 " + *path + ": " + bytes.message());
    const std::string prefix = "拖拽测试清单必须是 JSON 字符串数组: ";
    auto parsed = json::parse_strict(*bytes);
    if (!parsed) return make_error(prefix + parsed.message());
    if (!parsed->is_array())
        return make_error(prefix + json::type_error_text(*parsed, "a sequence of strings"));
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < parsed->size(); ++i) {
        const auto& item = (*parsed)[i];
        // Items are counted from 1 in the message: a number at index 0 is reported as item 1. One
        // wrong item refuses the whole list.
        if (!item.is_string())
            return make_error(prefix + "第 " + std::to_string(i + 1) + " 项：" + json::type_error_text(item, "a string"));
        paths.push_back(item.get<std::string>());
    }
    // An empty array is an error, so a returned list holds at least one path.
    if (paths.empty()) return make_error("拖拽测试清单不能为空");
    return Out(std::move(paths));
}

}  // namespace murvale::app
