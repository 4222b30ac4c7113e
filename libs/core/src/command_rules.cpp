#include "murvale/core/command_rules.h"

#include "murvale/core/normalize.h"
#include "murvale/core/text.h"

#include <algorithm>
#include <array>
#include <set>

namespace murvale {

std::string_view command_kind_name(CommandKind kind) { return kind == CommandKind::program ? "program" : "open"; }

std::optional<CommandKind> parse_command_kind(std::string_view text) {
    if (text == "open") return CommandKind::open;
    if (text == "program") return CommandKind::program;
    return std::nullopt;
}

Command new_command(std::string_view alias, std::string_view title, std::string_view target) {
    Command c;
    c.alias = text::trim(alias);
    c.title = text::trim(title);
    c.target = text::trim(target);
    return c;
}

namespace {

bool contains_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

Status validate_category(std::string_view category) {
    if (text::char_count(text::trim_view(category)) > kMaxCategoryChars || text::has_control(category))
        return make_error("分类最长 64 个字符，不能含控制字符");
    return {};
}

Status validate_command_fields(const Command& c) {
    if (c.extra_aliases.size() > kMaxExtraAliases) return make_error("最多 16 个附加别名");

    std::vector<std::string> seen;
    seen.reserve(c.extra_aliases.size() + 1);
    auto check_alias = [&](const std::string& alias) -> Status {
        std::string norm = normalize_alias(alias);
        if (norm.empty() || text::has_white_space_or_control(norm))
            return make_error("别名不能为空，也不能含空格或控制字符");
        if (text::char_count(norm) > kMaxAliasChars) return make_error("别名最长 128 个字符");
        for (const auto& earlier : seen)
            if (earlier == norm) return make_error("主别名与附加别名不能重复（含规范化后的重复）");
        seen.push_back(std::move(norm));
        return {};
    };
    MURVALE_TRY(check_alias(c.alias));
    for (const auto& extra : c.extra_aliases) MURVALE_TRY(check_alias(extra));

    MURVALE_TRY(validate_category(c.category));

    if (text::trim_view(c.target).empty() || contains_nul(c.target))
        return make_error("目标不能为空或含 NUL 字符");

    bool arg_has_nul = false;
    std::size_t arg_bytes = 0;
    for (const auto& a : c.args) {
        arg_has_nul = arg_has_nul || contains_nul(a);
        arg_bytes += a.size();
    }
    if (c.target.size() > kMaxTargetBytes || c.title.size() > kMaxTitleBytes || arg_has_nul)
        return make_error("命令字段过长或参数含 NUL");

    if (contains_nul(c.working_dir) || c.working_dir.size() > kMaxWorkingDirBytes)
        return make_error("工作目录过长或含 NUL");

    if (c.args.size() > kMaxArgs || arg_bytes > kMaxArgsBytes)
        return make_error("参数过多或总长度超过 32000 字节");

    std::set<std::string> upper_names;
    for (const auto& [name, value] : c.env) {
        (void)value;
        if (!upper_names.insert(text::to_upper_full(name)).second)
            return make_error("环境变量名称重复（Windows不区分大小写）");
    }

    if (c.env.size() > kMaxEnvEntries) return make_error("环境变量名称或值无效");
    for (const auto& [name, value] : c.env) {
        if (name.empty() || name.size() > kMaxEnvNameBytes || name.find('=') != std::string::npos ||
            contains_nul(name) || contains_nul(value) || value.size() > kMaxEnvValueBytes)
            return make_error("环境变量名称或值无效");
    }

    if (c.kind == CommandKind::open && (!c.args.empty() || !c.env.empty()))
        return make_error("独立参数和环境变量需要使用“程序及参数”方式");
    return {};
}

namespace {

bool held_before(const std::vector<std::string>* before, const std::string& value) {
    return before && std::find(before->begin(), before->end(), value) != before->end();
}

}  // namespace

Status check_field_characters(const Command& command, const Command* before) {
    using text::OneLineRule;
    const auto check = [](const std::string& value, const std::string* old, std::string_view field, OneLineRule rule) -> Status {
        if (old && value == *old) return {};
        if (!text::is_valid_utf8(value)) return make_error(std::string(field) + "含有不是 UTF-8 的字节，无法按原样保存。");
        if (auto problem = text::one_line_problem(field, value, rule)) return make_error(std::move(*problem));
        return {};
    };
    const auto each = [&](const std::vector<std::string>& values, const std::vector<std::string>* old,
                          std::string_view field, OneLineRule rule) -> Status {
        for (const std::string& value : values)
            if (!held_before(old, value)) MURVALE_TRY(check(value, nullptr, field, rule));
        return {};
    };
    MURVALE_TRY(check(command.alias, before ? &before->alias : nullptr, "别名", OneLineRule::alias));
    MURVALE_TRY(each(command.extra_aliases, before ? &before->extra_aliases : nullptr, "附加别名", OneLineRule::alias));
    MURVALE_TRY(check(command.title, before ? &before->title : nullptr, "显示名称", OneLineRule::name));
    MURVALE_TRY(check(command.target, before ? &before->target : nullptr, "目标", OneLineRule::name));
    MURVALE_TRY(check(command.category, before ? &before->category : nullptr, "分类", OneLineRule::name));
    MURVALE_TRY(check(command.working_dir, before ? &before->working_dir : nullptr, "工作目录", OneLineRule::name));
    MURVALE_TRY(each(command.args, before ? &before->args : nullptr, "参数", OneLineRule::plain));
    return {};
}

Status take_typed_fields(Command& command, const Command* before) {
    const auto fold = [](std::string& value, const std::string* old) {
        if (!old || value != *old) value = text::fold_line_breaks(value);
    };
    fold(command.alias, before ? &before->alias : nullptr);
    for (std::string& extra : command.extra_aliases)
        if (!held_before(before ? &before->extra_aliases : nullptr, extra)) fold(extra, nullptr);
    fold(command.title, before ? &before->title : nullptr);
    fold(command.target, before ? &before->target : nullptr);
    fold(command.category, before ? &before->category : nullptr);
    fold(command.working_dir, before ? &before->working_dir : nullptr);
    for (std::string& arg : command.args)
        if (!held_before(before ? &before->args : nullptr, arg)) fold(arg, nullptr);
    return check_field_characters(command, before);
}

Result<std::string> take_typed_category(std::string_view category) {
    std::string folded = text::fold_line_breaks(category);
    if (!text::is_valid_utf8(folded)) return make_error("分类含有不是 UTF-8 的字节，无法按原样保存。");
    if (auto problem = text::one_line_problem("分类", folded, text::OneLineRule::name)) return make_error(std::move(*problem));
    MURVALE_TRY(validate_category(folded));
    return folded;
}

namespace {

bool storable_as_it_is(std::string_view path) {
    if (!text::is_valid_utf8(path)) return false;
    for (std::size_t pos = 0; pos < path.size();)
        if (text::is_control(text::next_code_point(path, pos))) return false;
    return true;
}

}  // namespace

std::optional<std::string> unstorable_path_problem(std::string_view path) {
    if (storable_as_it_is(path)) return std::nullopt;
    // The file's own name when that is what cannot be held, else the whole path (a folder's name).
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view named = storable_as_it_is(name) ? path : name;
    return "「" + text::quoted_value(named) + "」的名称含换行、制表符等控制字符或不是 UTF-8 的字节，Murvale 无法按原样保存这个路径；请先给它改名";
}

Command copy_command_as_draft(const Command& command) {
    Command c = command;
    c.alias.clear();
    c.extra_aliases.clear();
    c.id = 0;
    c.revision = 0;
    return c;
}

Command clone_command(const Command& command) { return command; }

std::string slugify_alias(std::string_view input) {
    std::string out;
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < input.size();) {
        const char32_t cp = text::next_code_point(input, pos);
        if (text::is_white_space(cp) || text::is_control(cp) || cp == U'-') {
            if (!out.empty() && out.back() != '-') {
                out.push_back('-');
                ++count;
            }
        } else {
            text::append_utf8(out, cp);
            ++count;
        }
        if (count >= kMaxAliasChars) break;
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

bool has_launchable_extension(std::string_view path) {
    if (path.find('"') != std::string_view::npos) return false;
    const auto slash = path.find_last_of("\\/");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    // ".exe" alone names no program.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    static constexpr std::array<std::string_view, 7> kExts{"exe", "com", "bat", "cmd", "lnk", "msc", "ps1"};
    for (auto e : kExts)
        if (text::iequals_ascii(ext, e)) return true;
    return false;
}

std::vector<std::string> launchable_target_prefixes(std::string_view line) {
    std::vector<std::string> out;
    for (std::size_t pos = 0; pos < line.size();) {
        const std::size_t start = pos;
        const char32_t cp = text::next_code_point(line, pos);
        if (text::is_white_space(cp) && start > 0) {
            const std::string_view prefix = line.substr(0, start);
            if (has_launchable_extension(prefix)) out.emplace_back(prefix);
        }
    }
    if (has_launchable_extension(line)) out.emplace_back(line);
    return out;
}

}  // namespace murvale
