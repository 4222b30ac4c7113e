// The manager's edit sections at their fullest: 16 extra aliases, 20 arguments and an environment,
// both sections open, on the manager window offscreen with handlers that keep the lists the way
// the controller does.
//
//   manager_sections_bench [ROUNDS]     (default 40)
//
// Opening: the draft's lists and environment written (as filling the form does), then the
// sections laid out, then a frame grabbed (which also reads the pixels back, so it is an upper
// bound of painting). Typing: one character into the tenth argument row, up to its in-place write
// and the layout after it; the row's input must be the same item afterwards (no row rebuilt).
// Prints the median, the 90th percentile and the worst of each, in wall time and in this thread's
// CPU time (the second stays readable on a loaded machine).

#include "manager/manager_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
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
    w->set_advanced_expanded(true);
    w->set_extra_aliases_expanded(true);
    w->set_draft_kind(1);

    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Murvale\n"
        "Rectangle {\n"
        "  id: card\n"
        "  property var window\n"
        "  color: Theme.surface\n"
        "  width: 420; height: column.implicitHeight + 32\n"
        "  Column { id: column; x: 16; y: 16; width: card.width - 32; spacing: 8\n"
        "    ExtraAliasEditor { width: parent.width; window: card.window }\n"
        "    ArgumentsEnvironmentEditor { width: parent.width; window: card.window }\n"
        "  }\n"
        "}\n",
        QUrl(QStringLiteral("qrc:/bench/sections.qml")));
    QObject* object = component.beginCreate(engine.rootContext());
    if (!object) {
        std::fprintf(stderr, "manager_sections_bench: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    object->setProperty("window", QVariant::fromValue(w->root()));
    component.completeCreate();
    auto* sections = qobject_cast<QQuickItem*>(object);
    QQuickWindow* quick = w->quick_window();
    sections->setParentItem(quick->contentItem());
    sections->setPosition(QPointF(quick->width() - 436, 80));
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

    std::vector<double> open_ms, laid_ms, painted_ms, type_ms, laid_cpu_ms, painted_cpu_ms, type_cpu_ms;
    for (int round = 0; round < rounds; ++round) {
        // Another, empty command first.
        w->set_draft_extra_aliases({});
        w->set_draft_args({});
        w->set_draft_env({});
        polish_all(sections);
        QCoreApplication::processEvents();

        const double cpu_start = thread_cpu_ms();
        const auto start = Clock::now();
        w->set_draft_extra_aliases(aliases);
        w->set_draft_args(args);
        w->set_draft_env(env);
        const auto written = Clock::now();
        polish_all(sections);
        const auto laid = Clock::now();
        laid_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
        const QImage frame = quick->grabWindow();
        const auto painted = Clock::now();
        painted_cpu_ms.push_back(thread_cpu_ms() - cpu_start);
        if (frame.isNull()) return 1;
        open_ms.push_back(std::chrono::duration<double, std::milli>(written - start).count());
        laid_ms.push_back(std::chrono::duration<double, std::milli>(laid - start).count());
        painted_ms.push_back(std::chrono::duration<double, std::milli>(painted - start).count());

        QQuickItem* row = find(sections, QStringLiteral("manager.edit.args.9"));
        if (!row) return 1;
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
    report("a character typed into an argument row", type_ms);
    report("open: laid out, CPU time", laid_cpu_ms);
    report("open: frame grabbed, CPU time (this thread)", painted_cpu_ms);
    report("a character typed, CPU time", type_cpu_ms);
    delete sections;
    return 0;
}
