// The manager's edit sections at their fullest: 16 extra aliases, 20 arguments and an environment,
// both sections open, in the edit form of the manager window offscreen, with handlers that keep
// the lists the way the controller does.
//
//   manager_sections_bench [ROUNDS]     (default 40)
//
// Opening, from an empty "系统打开" command with both cards closed: the cards opened and the
// draft's lists, environment and kind written (as filling the form does, which makes the sections
// too), then the sections laid out, then a frame grabbed (which also reads the pixels back, so it
// is an upper bound of painting); then the time until every row exists, the rows the lists do not
// show being made right after that first frame. Typing: one character into the tenth argument
// row, up to its in-place write and the layout after it; the row's input must be the same item
// afterwards (no row rebuilt).
// Prints the median, the 90th percentile and the worst of each, in wall time and in this thread's
// CPU time (the second stays readable on a loaded machine).

#include "manager/manager_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %7.3f ms   p90 %7.3f ms   worst %7.3f ms   (%zu runs)\n", what, ms[ms.size() / 2],
                ms[ms.size() * 9 / 10], ms.back(), ms.size());
}

QQuickItem* find(QQuickItem* at, const QString& name) {
    for (QQuickItem* child : at->childItems()) {
        if (child->objectName() == name) return child;
        if (QQuickItem* found = find(child, name)) return found;
    }
    return nullptr;
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace murvale;
    using Clock = std::chrono::steady_clock;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
    if (!std::getenv("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QQmlEngine engine;
    auto made = app::new_manager_window(engine);
    if (!made.ok()) {
        std::fprintf(stderr, "manager_sections_bench: %s\n", made.message().c_str());
        return 1;
    }
    auto* w = static_cast<app::ManagerWindow*>(made->get());
    w->on_edit_arg([w](int row, const QString& text) { w->set_draft_arg_row(row, text); });
    w->on_edit_extra_alias([w](int row, const QString& text) { w->set_draft_extra_alias_row(row, text); });

    // The sections of the window's own edit form (its right pane), as a row click fills them.
    QQuickWindow* quick = w->quick_window();
    QQuickItem* sections = quick->contentItem();
    if (!w->show_window().ok()) return 1;
    QCoreApplication::processEvents();

    // Everything a frame would polish first: the section's layouts and lists.
    std::function<void(QQuickItem*)> polish_all = [&](QQuickItem* item) {
        item->ensurePolished();
        for (QQuickItem* child : item->childItems()) polish_all(child);
    };

    QStringList aliases, args;
    for (int i = 0; i < 16; ++i) aliases << QStringLiteral("alias-%1").arg(i);
    for (int i = 0; i < 20; ++i) args << QStringLiteral("--option-%1=value").arg(i);
    const QString env = QStringLiteral("A=1\nLANG=zh_CN.UTF-8\nPATH=/usr/local/bin:/usr/bin");

    std::vector<double> open_ms, laid_ms, painted_ms, type_ms, laid_cpu_ms, painted_cpu_ms, type_cpu_ms, idle_grab_ms, all_rows_ms;
    for (int round = 0; round < rounds; ++round) {
        // Another, empty command first: an "系统打开" one, its cards closed, as the form shows it.
        w->set_advanced_expanded(false);
        w->set_extra_aliases_expanded(false);
        w->set_draft_extra_aliases({});
        w->set_draft_args({});
        w->set_draft_env({});
        w->set_draft_kind(0);
        polish_all(sections);
        QCoreApplication::processEvents();
        // The closed sections go as an event loop would let them (processEvents leaves them).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (quick->grabWindow().isNull()) return 1;
        QCoreApplication::processEvents();

        // Then the full one, in the order filling the form writes it: the sections are made too.
        const double cpu_start = thread_cpu_ms();
        const auto start = Clock::now();
        w->set_advanced_expanded(true);
        w->set_extra_aliases_expanded(true);
        w->set_draft_extra_aliases(aliases);
        w->set_draft_args(args);
        w->set_draft_env(env);
        w->set_draft_kind(1);
        // What the form queued for the end of the click, which an event loop runs before the
        // frame: it places the sections opened, making at once the ones the form shows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        const auto written = Clock::now();
        polish_all(sections);
        const auto laid = Clock::now();
        laid_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
        const QImage frame = quick->grabWindow();
        const auto painted = Clock::now();
        painted_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
        if (frame.isNull()) return 1;
        // The same grab again with nothing changed: what grabbing the whole window costs by itself
        // (a full repaint and the read-back), which a shown window's own frame does not pay.
        const auto regrab = Clock::now();
        if (quick->grabWindow().isNull()) return 1;
        idle_grab_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - regrab).count());
        open_ms.push_back(std::chrono::duration<double, std::milli>(written - start).count());
        laid_ms.push_back(std::chrono::duration<double, std::milli>(laid - start).count());
        painted_ms.push_back(std::chrono::duration<double, std::milli>(painted - start).count());

        // Rows the lists do not show are made right after the first frame: until all exist.
        QQuickItem* row = nullptr;
        for (const auto until = Clock::now() + std::chrono::seconds(10); !row && Clock::now() < until;) {
            QCoreApplication::processEvents();
            row = find(sections, QStringLiteral("manager.edit.args.9"));
        }
        if (!row || !find(sections, QStringLiteral("manager.edit.extra-alias.15"))) return 1;
        all_rows_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        row->forceActiveFocus();
        for (int k = 0; k < 5; ++k) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            const double cpu_typed = thread_cpu_ms();
            const auto typed = Clock::now();
            QCoreApplication::sendEvent(quick, &press);
            polish_all(sections);
            type_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - typed).count());
            type_cpu_ms.push_back(thread_cpu_ms() - cpu_typed);
            QCoreApplication::sendEvent(quick, &release);
        }
        if (find(sections, QStringLiteral("manager.edit.args.9")) != row || !w->draft_args().at(9).endsWith(QLatin1String("xxxxx"))) {
            std::fprintf(stderr, "manager_sections_bench: typing rebuilt the row or lost the text\n");
            return 1;
        }
    }
    report("open: lists written", open_ms);
    report("open: written and laid out", laid_ms);
    report("open: laid out and a frame grabbed", painted_ms);
    report("a frame grabbed with nothing changed", idle_grab_ms);
    report("open: every row made (after that frame)", all_rows_ms);
    report("a character typed into an argument row", type_ms);
    report("open: laid out, CPU time", laid_cpu_ms);
    report("open: frame grabbed, CPU time (this thread)", painted_cpu_ms);
    report("a character typed, CPU time", type_cpu_ms);
    return 0;
}
