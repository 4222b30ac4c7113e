/*
 * Carries a folder choice through to the review in two chained waits, both polled by timers on the
 * UI thread. The first wait ends when the picker answers; a chosen folder then starts a detached
 * worker thread, and the second wait collects its reply. Progress and failures before the scan go
 * to the caller's status sink, while the scan's own result, good or bad, goes to the review flow.
 */
#include "integration/folder_discovery.h"

#include "murvale/core/shell_helpers.h"
#include "murvale/platform/thread.h"
#include "murvale/runtime/command_index.h"
#include "murvale/runtime/program_scan.h"
#include "services/ui_state.h"

#include <QCoreApplication>
#include <QTimer>

#include <memory>
#include <system_error>
#include <thread>

namespace murvale::app::integration {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A repeated timer whose step returns true once it is done. It belongs to the application, not
// to the window that started the discovery: a closed window drops only its status texts.
void every_40ms(std::function<bool()> step) {
    // The application owns the timer, so without one nothing is started and the step never runs.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    auto* timer = new QTimer(app);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step = std::move(step)] {
        if (!step()) return;
        // The timer holds the running lambda, so it is stopped now but deleted only later, from
        // the event loop.
        timer->stop();
        timer->deleteLater();
    });
    timer->start(kFolderPollMs);
}

}  // namespace

FolderScanMessage scan_folder_for_review(const std::string& folder, const std::vector<Command>& library) {
    auto scan = import::discover_folder_programs(folder, library);
    // A failed scan travels on as the message's error and reaches the review flow like a result.
    if (!scan) return scan.error();
    FolderScanResult out;
    out.drafts = std::move(scan->drafts);
    out.unticked = std::move(scan->auxiliary);
    out.scanned = scan->examined;
    out.limit_hit = scan->cut;
    return out;
}

void start_folder_scan(const std::string& folder, const runtime::RuntimeService& service, const StatusSink& status) {
    if (status) status(QStringLiteral("正在只读扫描「%1」（最多 3 层）…").arg(qs(folder)));
    auto [tx, rx] = make_reply_slot<FolderScanMessage>();
    try {
        // The captures are evaluated here, before the thread starts: the command list is read on
        // the calling thread, and the worker gets its own copies instead of the service.
        std::thread([folder, library = runtime::list_commands(service), tx = std::move(tx)]() mutable {
            platform::set_current_thread_name(kFolderThreadName);
            (void)tx.send(scan_folder_for_review(folder, library));
        }).detach();
    } catch (const std::system_error& e) {
        // No thread means no reply will come, so the function returns before a timer is started.
        if (status) status(QStringLiteral("无法启动文件夹扫描：") + qs(e.what()));
        return;
    }
    every_40ms([rx = std::move(rx), folder]() mutable {
        std::optional<FolderScanMessage> message;
        const ReplyPoll polled = rx.poll(message);
        if (polled == ReplyPoll::pending) return false;
        // A finished poll without a message means the worker ended before sending; it is turned
        // into an error so that the review flow still hears of it.
        FolderScanMessage result = message ? std::move(*message) : FolderScanMessage(make_error("文件夹扫描线程意外退出"));
        if (ReviewFlow* flow = review_flow()) flow->finish_folder_scan(std::move(result), folder);
        return true;
    });
}

void wait_for_discovery_folder(PendingPick pick, const runtime::RuntimeService& service, StatusSink status) {
    // The service and the sink are held by value because the wait outlives this call.
    every_40ms([pick = std::move(pick), service, status = std::move(status)]() mutable {
        std::optional<PickOutcome> outcome;
        if (pick.poll(outcome) == ReplyPoll::pending) return false;
        if (!outcome) {
            if (status) status(QStringLiteral("文件夹选择失败：") + qs(friendly_error_text("文件夹选择器意外退出")));
        } else if (outcome->kind == PickOutcome::Kind::failed) {
            if (status) status(QStringLiteral("文件夹选择失败：") + qs(friendly_error_text(outcome->text)));
        } else if (outcome->kind == PickOutcome::Kind::cancelled) {
            if (status) status(QStringLiteral("已取消选择文件夹。"));
        } else {
            // The scan gets a timer of its own; returning true below ends only the wait for the
            // choice.
            start_folder_scan(outcome->text, service, status);
        }
        return true;
    });
}

}  // namespace murvale::app::integration
