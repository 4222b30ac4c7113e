/*
 * Turns a request for a file or folder into a PendingPick by one of two routes. The picker setting
 * is read anew on every call: the system route needs the window's X11 id and packs title, filter
 * and owner into a DialogRequest for the dialog helper, while the other passes its arguments to
 * the installed opener. That opener sits in one shared slot, so it has to be installed before the
 * first built-in pick; until then this route answers with an error.
 */
#include "services/file_choice.h"

#include "services/ui_state.h"

#include <QGuiApplication>
#include <QWindow>

#include <filesystem>

namespace murvale::app {
namespace {

// A local static, so the slot is built on first use and holds an empty function until an opener is
// installed.
LocalBrowserOpener& opener_slot() {
    static LocalBrowserOpener opener;
    return opener;
}

Result<PendingPick> open_built_in(std::string_view title, std::string_view start_path, std::string_view filter,
                                  bool folder_mode, bool save_mode = false) {
    if (!opener_slot()) return make_error("无法创建文件浏览窗口：界面尚未启动");
    return opener_slot()(title, start_path, filter, folder_mode, save_mode);
}

bool system_mode() { return ui_flags().file_picker == FilePickerMode::system; }

}  // namespace

std::optional<std::uint64_t> window_hwnd(QWindow* window) {
    // Only an X11 window id can own the helper's dialog; offscreen windows have none.
    if (window == nullptr || window->handle() == nullptr) return std::nullopt;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    // winId() would create a native window if there were none; the handle check above rules that
    // out.
    return static_cast<std::uint64_t>(window->winId());
}

DialogRequest open_file_request(std::string_view title, std::string_view filter, std::uint64_t owner) {
    DialogRequest r;
    r.title = std::string(title);
    // Copied by length, so the NUL characters inside a filter such as kAllFilesFilter survive.
    r.filter = std::string(filter);
    r.owner_hwnd = owner;
    return r;
}

DialogRequest save_file_request(std::string_view title, std::string_view default_path, std::string_view filter,
                                std::uint64_t owner) {
    DialogRequest r = open_file_request(title, filter, owner);
    // "/home/a/list.json" gives "list.json"; a path that ends in "/" gives an empty name.
    r.save_name = std::filesystem::path(std::string(default_path)).filename().string();
    return r;
}

DialogRequest folder_request(std::uint64_t owner) {
    DialogRequest r = open_file_request(kDiscoveryFolderTitle, "", owner);
    r.pick_folder = true;
    return r;
}

void install_local_browser_opener(LocalBrowserOpener opener) { opener_slot() = std::move(opener); }

Result<PendingPick> choose_file(QWindow* window, std::string_view title, std::string_view filter,
                                std::string_view start_path) {
    if (system_mode()) {
        const std::optional<std::uint64_t> owner = window_hwnd(window);
        // There is no fallback to the built-in browser: in system mode a window without an X11 id
        // refuses the pick, even when an opener is installed.
        if (!owner) return make_error(std::string(kNoOwnerWindow));
        return run_dialog_helper(open_file_request(title, filter, *owner));
    }
    return open_built_in(title, start_path, filter, false);
}

Result<PendingPick> choose_save_file(QWindow* window, std::string_view title, std::string_view default_path,
                                     std::string_view filter) {
    if (system_mode()) {
        const std::optional<std::uint64_t> owner = window_hwnd(window);
        if (!owner) return make_error(std::string(kNoOwnerWindow));
        return run_dialog_helper(save_file_request(title, default_path, filter, *owner));
    }
    return open_built_in(title, default_path, filter, false, true);
}

Result<PendingPick> choose_discovery_folder(QWindow* window) {
    if (system_mode()) {
        const std::optional<std::uint64_t> owner = window_hwnd(window);
        if (!owner) return make_error(std::string(kNoOwnerWindow));
        return run_dialog_helper(folder_request(*owner));
    }
    return open_built_in(kDiscoveryFolderTitle, "", kAllFilesFilter, true);
}

}  // namespace murvale::app
