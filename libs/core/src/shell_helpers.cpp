/*
 * Rewrites internal error messages as sentences for the user, sorts command targets into kinds,
 * quotes arguments for a Windows command line and offers an alias when the input holds spaces.
 * Targets are judged by their spelling and the command kind alone, without asking the file system.
 * The functions keep no changing state and can be called in any order.
 */
#include "murvale/core/shell_helpers.h"

#include "murvale/core/command_rules.h"
#include "murvale/core/text.h"

#include <array>
#include <utility>

namespace murvale {

// A matching phrase replaces the whole message, not just the phrase; a message without a match is
// returned unchanged.
std::string friendly_error_text(std::string_view message) {
    // Searched in this order: a message may hold several phrases and the first row wins.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kRows{{
        {"数据已提交", "命令已经保存，但搜索结果要重启 Murvale 后才会更新。"},
        {"命令清单已变化", "命令库刚刚被修改过，请重新检查后再试。"},
        {"队列忙", "Murvale 正在保存上一项，请稍候再试。"},
        {"别名已存在", "这个别名已被其他命令使用，请换一个。"},
        {"已被命令占用", "这个别名已被其他命令使用，请换一个。"},
        {"命令已被修改或删除", "这条命令刚刚被修改或删除了，请重新选择这条命令后再试。"},
        {"索引锁错误", "Murvale 遇到内部错误，请重启 Murvale 后再试。"},
    }};
    for (const auto& [phrase, sentence] : kRows)
        if (message.find(phrase) != std::string_view::npos) return std::string(sentence);
    return std::string(message);
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A colon that is not the one of a drive letter ("C:") marks a scheme.
bool has_scheme_colon(std::string_view t) {
    // A hit also proves that t is not empty, which the access to t[0] below relies on.
    if (t.find(':') == std::string_view::npos) return false;
    // One letter before the colon counts as a drive, so "C:\x" and "x:y" are no schemes, while
    // "mailto:a" is.
    if (!is_ascii_letter(t[0])) return true;
    return !(t.size() >= 2 && t[1] == ':');
}

}  // namespace

// The order of the tests matters: an https address also has a scheme colon and would otherwise be
// a uri. "D:\run.EXE" gives executable, "D:\a.txt" gives file, and "D:\tools" gives folder, or
// file when the command is a program.
TargetKind classify_target_kind(std::string_view target, CommandKind kind) {
    if (text::starts_with_ascii_ci(target, "http://") || text::starts_with_ascii_ci(target, "https://"))
        return TargetKind::web;
    if (has_scheme_colon(target)) return TargetKind::uri;
    if (!target.empty() && (target.back() == '\\' || target.back() == '/')) return TargetKind::folder;

    // Only the last component is searched for a dot: "C:\app.d\tool" has the name "tool" and thus
    // no extension.
    const auto slash = target.find_last_of("\\/");
    const std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
    const auto dot = name.rfind('.');
    // A dot that starts or ends the file name does not begin an extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return kind == CommandKind::program ? TargetKind::file : TargetKind::folder;
    const std::string_view ext = name.substr(dot + 1);
    static constexpr std::array<std::string_view, 7> kExecutable{"exe", "com", "bat", "cmd", "lnk", "msc", "ps1"};
    for (auto e : kExecutable)
        if (text::iequals_ascii(ext, e)) return TargetKind::executable;
    return TargetKind::file;
}

TargetKind classify_target_kind(const Command& command) { return classify_target_kind(command.target, command.kind); }

std::string quote_windows_arg(std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(std::string_view(" \t\n\v\"", 5)) == std::string_view::npos)
        return std::string(arg);
    std::string out;
    out.reserve(arg.size() + 2);
    out.push_back('"');
    // Backslashes are held back as a count until the next character shows whether they have to be
    // doubled.
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            // Each pending backslash is doubled and one more escapes the quote.
            out.append(2 * backslashes + 1, '\\');
            out.push_back('"');
            backslashes = 0;
        } else {
            // In front of an ordinary character backslashes stand for themselves and are written
            // once each.
            out.append(backslashes, '\\');
            out.push_back(c);
            backslashes = 0;
        }
    }
    // Backslashes before the closing quote are doubled so that it stays a quote.
    out.append(2 * backslashes, '\\');
    out.push_back('"');
    return out;
}

std::string join_command_line(const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out.push_back(' ');
        out += quote_windows_arg(args[i]);
    }
    return out;
}

// Returns an empty string, meaning no suggestion, unless white space stands between other
// characters: " git log " qualifies, " git " does not.
std::string suggest_alias_without_spaces(std::string_view input) {
    const std::string_view trimmed = text::trim_view(input);
    bool inner_space = false;
    for (std::size_t pos = 0; pos < trimmed.size() && !inner_space;)
        inner_space = text::is_white_space(text::next_code_point(trimmed, pos));
    if (!inner_space) return {};
    return slugify_alias(input);
}

}  // namespace murvale
