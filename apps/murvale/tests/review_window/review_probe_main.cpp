// The import review window on a real X display, for people to look at: the window filled the way
// the review session fills it, photographed as the X server shows it.
//
//   murvale_review_window_probe --screenshots DIR
//       Writes review-{empty,rows,replace}-{light,dark}.png (1080 wide; the reviewed rows 800 high,
//       the others 760) and prints each path.

#include "../probe_main.h"
#include "../probe_support.h"
#include "review/review_window.h"
#include "review/review_window_factory.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(MurvalePlugin)

namespace {

using namespace murvale;
using app::ReviewRowView;
using app::ReviewView;
using app::probe::settle;

int fail(const char* what) {
    std::fprintf(stderr, "review probe: %s\n", what);
    return 1;
}

ReviewRowView row(int id, const char* title, const char* alias, const char* target, std::uint8_t status,
                  const char* status_text, int choice = 0, bool checked = true, bool edited = false) {
    ReviewRowView r;
    r.row = id;
    r.title = QString::fromUtf8(title);
    r.alias = QString::fromUtf8(alias);
    r.target = QString::fromUtf8(target);
    r.status = status;
    r.status_text = QString::fromUtf8(status_text);
    r.choice = choice;
    r.checked = checked;
    r.has_command = alias[0] != '\0';
    r.edited = edited;
    return r;
}

// A file chosen under "导入命令" before anything was read: the session's start texts.
void empty_import(ReviewView& v) {
    v.set_header_title(QStringLiteral("导入命令"));
    v.set_header_subtitle(QStringLiteral("从备份或其他启动器带入命令。导入前会自动备份当前命令库，随时可以还原。"));
    v.set_source_panel_visible(true);
    v.set_source_file_name(QString());
    v.set_source_file_detail(QString());
    v.set_import_mode(0);
    v.set_rows({});
    v.set_selected_row(-1);
    for (auto set : {&ReviewView::set_all_count, &ReviewView::set_ready_count, &ReviewView::set_conflict_count,
                     &ReviewView::set_blocked_count, &ReviewView::set_checked_count})
        (v.*set)(0);
    v.set_checked_text(QStringLiteral("已选 0 条"));
    v.set_all_checked(false);
    v.set_summary_text(QStringLiteral("还没有选择文件"));
    v.set_commit_text(QStringLiteral("导入 0 条命令"));
    v.set_can_commit(false);
    v.set_commit_hint(QStringLiteral("请选择要检查的文件"));
    v.set_banner_title(QString());
    v.set_detail_heading(QStringLiteral("选择一行查看详情"));
    v.set_detail_status(QString());
    v.set_detail_hint(QString());
    v.set_confirm_visible(false);
}

// A read export: every kind of row, an overwrite group in the banner, and the clashing row in the
// detail panel with its comparison and an error.
void read_export(ReviewView& v) {
    empty_import(v);
    v.set_source_file_name(QStringLiteral("D:\\备份\\murvale-export-2026-12-20.json"));
    v.set_source_file_detail(QStringLiteral("Murvale 导出（版本 2），6 条命令，12 KB"));
    v.set_rows({
        row(0, "记事本", "np", "C:\\Windows\\notepad.exe", 0, "可导入"),
        row(1, "计算器", "calc", "C:\\Windows\\System32\\calc.exe", 3, "需留意"),
        row(2, "画图", "mspaint", "C:\\Windows\\System32\\mspaint.exe", 1, "别名重名", 1),
        row(3, "旧版工具", "", "", 2, "无法导入", 0, false),
        row(4, "终端（新）", "term-new", "wt.exe", 0, "可导入", 0, true, true),
        row(5, "Visual Studio Code", "code", "C:\\Apps\\Code\\Code.exe", 1, "重复覆盖", 2),
        row(6, "VS Code Insiders", "code", "C:\\Apps\\Code Insiders\\Code.exe", 1, "重复覆盖", 2),
    });
    v.set_all_count(7);
    v.set_ready_count(3);
    v.set_conflict_count(3);
    v.set_blocked_count(1);
    v.set_checked_count(6);
    v.set_checked_text(QStringLiteral("已选 6 条"));
    v.set_banner_title(QStringLiteral("有 2 条想覆盖同一条命令"));
    v.set_banner_text(QStringLiteral("「code」只能被一行覆盖。请只保留一行的「覆盖现有」，其余改为跳过或保留两者。"));
    v.set_banner_tone(3);
    v.set_banner_action_text(QStringLiteral("查看这些行"));
    v.set_banner_serial(v.banner_serial() + 1);
    v.set_selected_row(2);
    v.set_detail_heading(QStringLiteral("画图"));
    v.set_detail_status(QStringLiteral("别名重名"));
    v.set_detail_status_tone(3);
    v.set_detail_message(QStringLiteral("别名「mspaint」已被现有命令使用。"));
    v.set_detail_existing(QStringLiteral("mspaint · 画图 · C:\\Windows\\mspaint.exe"));
    v.set_detail_incoming(QStringLiteral("mspaint · 画图 · D:\\Tools\\mspaint.exe"));
    v.set_detail_alias(QStringLiteral("mspaint"));
    v.set_detail_title(QStringLiteral("画图"));
    v.set_detail_target(QStringLiteral("C:\\Windows\\System32\\mspaint.exe"));
    v.set_detail_category(QStringLiteral("系统工具"));
    v.set_detail_error(QStringLiteral("主别名与附加别名不能重复（含规范化后的重复）"));
    v.set_detail_choice(1);
    v.set_detail_hint(QStringLiteral("来源：murvale-export-2026-12-20.json 第 3 条"));
    v.set_summary_text(QStringLiteral("共 7 条：可导入 3，冲突 3，已阻止 1"));
    v.set_commit_text(QStringLiteral("导入 4 条命令"));
    v.set_can_commit(false);
    v.set_commit_hint(QStringLiteral("还有 2 行要覆盖同一条命令"));
}

// Dropped files reviewed the same way (no source panel, so the detail panel shows its comparison
// and its error at once).
void reviewed_rows(ReviewView& v) {
    read_export(v);
    v.set_header_title(QStringLiteral("添加拖入的项目"));
    v.set_header_subtitle(QStringLiteral("检查后再添加，不会自动覆盖你的命令。"));
    v.set_source_panel_visible(false);
    v.set_detail_hint(QStringLiteral("来源：D:\\Tools\\mspaint.lnk"));
}

// Replacing every command: the confirm dialog in its alert look.
void replace_all(ReviewView& v) {
    read_export(v);
    v.set_banner_title(QString());
    v.set_import_mode(1);
    v.set_can_commit(true);
    v.set_commit_text(QStringLiteral("替换为 6 条命令"));
    v.set_confirm_title(QStringLiteral("替换全部命令？"));
    v.set_confirm_message(QStringLiteral("现有的全部命令将被删除，换成这次检查的 6 条命令。开始前会自动备份当前命令库，随时可以还原。"));
    v.set_confirm_ok_text(QStringLiteral("替换全部命令"));
    v.set_confirm_visible(true);
}

int screenshots(app::ReviewWindow& window, const QString& dir) {
    if (!QDir().mkpath(dir)) return fail("cannot create the screenshot folder");
    QQuickWindow* w = window.quick_window();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCursor::setPos(area.topLeft());
    const char* const names[] = {"empty", "rows", "replace"};
    void (*scenes[])(ReviewView&) = {empty_import, reviewed_rows, replace_all};
    // The reviewed rows take the screen's full height, so the detail panel shows both its
    // comparison and its error without scrolling.
    const int heights[] = {760, 800, 760};
    QImage images[3][2];
    w->resize(1080, 760);
    w->setPosition(area.x(), area.y());
    if (!window.show_window().ok()) return fail("the window could not be shown");
    for (int dark = 0; dark < 2; ++dark) {
        window.set_theme_dark(dark == 1);
        for (int s = 0; s < 3; ++s) {
            w->resize(1080, heights[s]);
            scenes[s](window);
            settle(900);  // past the banner's flash and the colour animations
            images[s][dark] = app::probe::grab_from_screen(w);
        }
    }
    if (const char* failure = app::probe::save_scheme_pairs(images, names, dir, QStringLiteral("review")))
        return fail(failure);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return app::probe::screenshot_main(argc, argv, fail, [](QQmlEngine& engine, const QString& dir) {
        auto made = app::create_review_window(engine);
        if (!made) return fail(made.message().c_str());
        std::unique_ptr<ReviewView> view = std::move(*made);
        return screenshots(*static_cast<app::ReviewWindow*>(view.get()), dir);
    });
}
