/*
 * Turns a fixed table of system tools into review candidates, and hands https links to the
 * desktop's opener. With a system root each target is put together as text, without a look at the
 * disk; without one each tool is searched on PATH and left out when nothing is found. Both roads
 * fill a set of taken aliases from the library and extend it row by row, so a clash is marked on
 * the candidate instead of dropping it. build_system_commands_batch reads the environment, gets
 * the candidates and opens the review with them.
 */
#include "integration/system_commands.h"

#include "murvale/core/command_rules.h"
#include "murvale/core/normalize.h"
#include "murvale/core/text.h"
#include "murvale/platform/system_tools.h"
#include "murvale/platform/target_path.h"
#include "shell/sound_cues.h"

#include <algorithm>

#include <cstdlib>
#include <unordered_set>

namespace murvale::app::integration {

namespace {

// One tool with two recipes under the same alias: `title`, `target` and `where` serve when there
// is a system root, `tool` and `linux_title` when there is none.
struct CatalogueRow {
    std::string_view alias, title, target;
    enum Where { system_folder, system_root, literal } where;
    platform::SystemTool tool;      // the stand-in without a Windows system folder
    std::string_view linux_title;   // its title there: the Linux program's kind, not the Windows one
};

using platform::SystemTool;
constexpr CatalogueRow kCatalogue[] = {
    {"calc", "计算器", "calc.exe", CatalogueRow::system_folder, SystemTool::calculator, "计算器"},
    {"notepad", "记事本", "notepad.exe", CatalogueRow::system_folder, SystemTool::text_editor, "文本编辑器"},
    {"cmd", "命令提示符", "cmd.exe", CatalogueRow::system_folder, SystemTool::command_prompt, "终端"},
    {"powershell", "Windows PowerShell", "WindowsPowerShell\\v1.0\\powershell.exe", CatalogueRow::system_folder,
     SystemTool::powershell, "PowerShell"},
    {"explorer", "文件资源管理器", "explorer.exe", CatalogueRow::system_root, SystemTool::file_manager, "文件管理器"},
    {"settings", "Windows 设置", "ms-settings:", CatalogueRow::literal, SystemTool::settings, "系统设置"},
    {"control", "控制面板", "control.exe", CatalogueRow::system_folder, SystemTool::control_panel, "控制面板"},
    {"taskmgr", "任务管理器", "Taskmgr.exe", CatalogueRow::system_folder, SystemTool::task_manager, "系统监视器"},
};

// A drive letter, a colon and a separator, or two leading backslashes. "C:\Windows" passes;
// "C:Windows" and "\Windows" do not, as they depend on the current folder or drive.
bool windows_absolute(std::string_view p) {
    const bool drive = p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
                       (p[2] == '\\' || p[2] == '/');
    return drive || (p.size() >= 2 && p[0] == '\\' && p[1] == '\\');
}

// Joined in the root's own form: backslashes below a Windows root, slashes below a Linux one.
std::string join(std::string_view root, std::string_view leaf, bool windows) {
    std::string out(root);
    const char sep = windows ? '\\' : '/';
    // "C:\" and "System32" give "C:\System32" without a doubled separator.
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out += sep;
    // The table writes its targets with backslashes, so below a slash root each one is turned.
    for (char c : leaf) out += (c == '\\' && !windows) ? '/' : c;
    return out;
}

// Uses the same normalisation as candidate_for, otherwise an alias in another spelling would slip
// past the check. Extra aliases count too; one that normalises to nothing blocks nothing.
std::unordered_set<std::string> taken_aliases(const std::vector<Command>& library) {
    std::unordered_set<std::string> taken;
    for (const auto& c : library) {
        if (auto n = normalize_alias(c.alias); !n.empty()) taken.insert(n);
        for (const auto& a : c.extra_aliases)
            if (auto n = normalize_alias(a); !n.empty()) taken.insert(n);
    }
    return taken;
}

import::ReviewCandidate candidate_for(Command command, std::unordered_set<std::string>& taken,
                                      std::string_view catalogue_note) {
    import::ReviewCandidate c;
    c.source = command.target;
    // A command that fails validation carries the problem and does not claim its alias, so a later
    // row could still use it.
    if (Status valid = validate_command_fields(command); !valid) {
        c.problem = valid.message();
    } else if (!taken.insert(normalize_alias(command.alias)).second) {
        // The review shows a taken alias as a clash of its own, skipped by default.
        c.note = std::string(kAliasTakenNote) + "；" + std::string(catalogue_note);
    }
    if (!c.note) c.note = std::string(catalogue_note);
    c.command = std::move(command);
    return c;
}

// Every name the stand-in looks for, each once, in catalogue order.
std::string stand_in_names() {
    std::vector<std::string> seen;
    std::string out;
    for (const auto& row : kCatalogue) {
        for (const auto& name : platform::system_tool_candidates(row.tool)) {
            // A linear search over a vector keeps the order of first appearance, which a hash set
            // would lose.
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            seen.push_back(name);
            if (!out.empty()) out += "、";
            out += name;
        }
    }
    return out;
}

}  // namespace

Result<std::vector<import::ReviewCandidate>> system_command_candidates(const std::optional<std::string>& system_root,
                                                                       const std::vector<Command>& library) {
    if (!system_root) return make_error(std::string(kNoSystemRoot));
    const std::string root = text::to_valid_utf8(*system_root);
    const bool windows = windows_absolute(root);
    // Both absolute forms are accepted, "C:\Windows" as well as "/mnt/c/Windows". An empty or
    // relative root is refused, since its targets would depend on the current folder.
    if (!windows && (root.empty() || root.front() != '/')) return make_error(std::string(kNoSystemRoot));
    const std::string system_folder = join(root, "System32", windows);

    std::unordered_set<std::string> taken = taken_aliases(library);
    std::vector<import::ReviewCandidate> out;
    for (const auto& row : kCatalogue) {
        std::string target;
        switch (row.where) {
            case CatalogueRow::system_folder: target = join(system_folder, row.target, windows); break;
            case CatalogueRow::system_root: target = join(root, row.target, windows); break;
            case CatalogueRow::literal: target = std::string(row.target); break;
        }
        // Clashing and invalid rows are added as well, so the result has one candidate per table
        // row.
        out.push_back(candidate_for(new_command(row.alias, row.title, target), taken, kCatalogueNote));
    }
    return out;
}

Result<std::vector<import::ReviewCandidate>> system_command_candidates(const std::optional<std::string>& system_root,
                                                                       const std::optional<std::string>& path_env,
                                                                       const std::vector<Command>& library) {
    if (system_root) return system_command_candidates(system_root, library);
    std::unordered_set<std::string> taken = taken_aliases(library);
    std::vector<import::ReviewCandidate> out;
    for (const auto& row : kCatalogue) {
        const auto tool = platform::find_system_tool(row.tool, path_env);
        if (!tool) continue;
        // Started as a program: the desktop's opener would show an executable, not run it.
        Command command = new_command(row.alias, row.linux_title, text::to_valid_utf8(tool->program));
        command.kind = CommandKind::program;
        for (const auto& arg : tool->args) command.args.push_back(text::to_valid_utf8(arg));
        out.push_back(candidate_for(std::move(command), taken, kStandInCatalogueNote));
    }
    if (out.empty()) return make_error(std::string(kNoSystemRoot) + std::string(kNoStandInPrefix) + stand_in_names());
    return out;
}

Status build_system_commands_batch(const std::vector<Command>& library, const ReviewContext& context, QObject* owner) {
    auto candidates = system_command_candidates(platform::environment_value("SystemRoot"),
                                                platform::environment_value("PATH"), library);
    if (!candidates) return candidates.error();
    ReviewFlow* flow = review_flow();
    if (!flow) return make_error("此版本还不能检查要添加的项目");
    // The returned optional holds the refusal's text, so a value means failure and nothing means
    // the review is open.
    if (auto refused = flow->open_review_for_candidates(import::ReviewSourceKind::system_commands,
                                                        std::move(*candidates), {}, context, owner))
        return make_error(*refused);
    return {};
}

bool is_openable_https_link(std::string_view link) {
    if (link.size() < 9 || link.substr(0, 8) != "https://" || link[8] == '/') return false;
    std::size_t pos = 0;
    // Read by code point, so a white-space or control character of several bytes is seen whole;
    // next_code_point moves `pos` on.
    while (pos < link.size()) {
        const char32_t cp = text::next_code_point(link, pos);
        if (text::is_white_space(cp) || text::is_control(cp)) return false;
    }
    return true;
}

Status open_https_link(std::string_view link) {
    if (!is_openable_https_link(link)) return make_error("只能打开 https 链接。");
    // The job gets its own string, because the view belongs to the caller and may end before the
    // job does.
    if (Status started = start_link_opening_job(std::string(link)); !started)
        return make_error("无法打开浏览器：" + started.message());
    return {};
}

}  // namespace murvale::app::integration
