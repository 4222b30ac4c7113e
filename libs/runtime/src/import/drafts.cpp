/*
 * Turns dropped or discovered paths into drafts that hold a proposed command, a problem text, or
 * both. collect_item_drafts drives a batch: it sends each path under the cap through
 * draft_from_dropped_item, which picks a branch by extension, and then checks the resulting
 * aliases against the library and against earlier drafts. Shortcut names come from the folder's
 * desktop.ini, parsed once per folder and kept in a cache that lives as long as the batch. A
 * missing target is a note and leaves the command usable, while a refusal sets the problem and
 * carries no command. collect_start_menu_drafts runs the same path with duplicate targets dropped,
 * then lists the drafts that look like side items.
 */
#include "murvale/runtime/import_drafts.h"

#include "murvale/core/command_rules.h"
#include "murvale/core/normalize.h"
#include "murvale/core/text.h"
#include "murvale/platform/desktop_entry.h"
#include "murvale/platform/file_gate.h"
#include "murvale/platform/fs.h"
#include "murvale/runtime/gbk_decoder.h"

#include <set>
#include <sys/stat.h>
#include <unordered_set>

namespace murvale::import {

namespace {

constexpr std::string_view kUrlRefusal = "Internet Shortcut (.url) 暂不支持静态审核；不会读取或打开其中的网址";
constexpr std::string_view kNoAlias = "无法从拖入项目推断有效别名；请改用命令管理器手动创建";
constexpr std::string_view kAliasTaken = "别名与现有命令或本批其他草稿重复；未自动覆盖";
constexpr std::string_view kPlainMissing = "拖入后目标已不存在或当前不可访问；仍可保存，但启动时可能失败";
constexpr std::string_view kExpandedNote = "已按本机环境变量展开";
constexpr std::string_view kTargetMissing = "快捷方式解析出的目标当前不存在或不可访问；请确认后再保存";

std::string path_text(const std::filesystem::path& p) { return text::to_valid_utf8(p.string()); }

// The extension only when it is valid text of exactly three characters.
std::string three_letter_extension(const std::filesystem::path& p) {
    const std::string ext = p.extension().string();
    // The extension still has its dot here, so a size below 2 means no extension or a lone dot.
    // Lower-casing lets "A.LNK" match "lnk" in the caller.
    if (ext.size() < 2 || !text::is_valid_utf8(ext)) return {};
    const std::string_view body = std::string_view(ext).substr(1);
    if (text::char_count(body) != 3) return {};
    return text::ascii_lower(body);
}

// stat follows symbolic links, so a dangling link counts as missing; sockets, pipes and devices
// are turned down as well.
bool exists_as_file_or_dir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

// Accepts any kind of file. stat needs search permission on the parent directories, not read
// permission on the file, so true does not mean the content can be read.
bool readable_metadata(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::string> decode_desktop_ini(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
        std::string_view body = bytes.substr(2);
        // UTF-16 units are two bytes: a body of 7 bytes is cut to 6, so a stray last byte does not
        // cost the whole file.
        if (body.size() % 2) body.remove_suffix(1);
        return decode_utf16_strict(body, false);
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
        if (!text::is_valid_utf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    // Without a byte-order mark nothing here tells the encoding, so a single non-ASCII byte makes
    // the whole file yield no names.
    if (!text::is_ascii(bytes)) return std::nullopt;
    return std::string(bytes);
}

const LocalizedNameMap& cached_names(LocalizedNameCache& cache, const std::filesystem::path& folder,
                                     const ItemDraftOptions& options) {
    const std::string key = folder.string();
    auto it = cache.find(key);
    // An empty map is stored too, so a folder without a usable desktop.ini is tried once per cache
    // and not again for each shortcut in it. The returned reference points into the cache, which
    // must outlive it.
    if (it == cache.end()) it = cache.emplace(key, read_localized_names(folder, options)).first;
    return it->second;
}

// Plain substring search without case folding: the caller lower-cases the text, and the words must
// be written in lower case.
bool contains_any(const std::string& lower, std::initializer_list<std::string_view> words) {
    for (auto w : words)
        if (lower.find(w) != std::string::npos) return true;
    return false;
}

ItemDraft shortcut_draft(const std::filesystem::path& path, std::size_t index, LocalizedNameCache& cache,
                         const ItemDraftOptions& options) {
    auto link = parse_shell_link(path);
    if (!link.ok()) return make_refused_draft(path, link.message());

    std::optional<std::string> name;
    if (path.has_parent_path() && path.has_filename()) {
        const auto& names = cached_names(cache, path.parent_path(), options);
        // The key is the full file name with its extension, folded the same way
        // read_localized_names folds its keys: "Foo.lnk" is looked up as "foo.lnk". Changing one
        // side alone would make lookups miss.
        if (auto hit = names.find(text::to_lower_full(path_text(path.filename()))); hit != names.end())
            name = hit->second;
    }
    if (!name) name = display_name_from_path(path, index);

    ItemDraft d;
    d.source_path = path;
    Command c = new_command(suggest_alias_from_title(*name), *name, link->target);
    // Without arguments or a working directory the command keeps the kind new_command gave it;
    // either one forces the program kind.
    if (!link->arguments.empty() || link->working_dir) {
        c.kind = CommandKind::program;
        c.args = link->arguments;
        c.working_dir = link->working_dir.value_or(std::string());
    }
    std::optional<std::string> note = ansi_path_warning_note(link->ansi_fallback);
    // Notes add up, joined by "；", so the code page warning, the expansion note and the missing
    // target can all appear in one text.
    if (link->expanded) note = note ? *note + "；" + std::string(kExpandedNote) : std::string(kExpandedNote);
    if (!readable_metadata(link->target))
        note = note ? *note + "；目标当前不存在或不可访问，请确认后再保存" : std::string(kTargetMissing);
    d.note = std::move(note);
    d.command = std::move(c);
    return d;
}

}  // namespace

// Needs its own test, because three_letter_extension returns nothing for an extension this long.
bool is_desktop_entry_name(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    return text::iequals_ascii(ext, ".desktop");
}

ItemDraft desktop_entry_draft(const std::filesystem::path& path, std::size_t index) {
    // The gate decides the kind and the size before the file is opened, refuses a link to the
    // open library, and names its own reason: no errno is read after it.
    platform::GateRefusal why;
    auto bytes = platform::read_outside_file(path, platform::OutsideOpen{platform::kMaxDesktopEntryBytes}, &why);
    if (!bytes.ok()) {
        if (why.code == platform::GateCode::too_large) return make_refused_draft(path, "桌面入口文件超过 64 KiB，未读取");
        return make_refused_draft(path, "无法读取桌面入口：" + bytes.message());
    }
    return desktop_entry_draft_from_bytes(path, index, *bytes);
}

ItemDraft desktop_entry_draft_from_bytes(const std::filesystem::path& path, std::size_t index, std::string_view bytes) {
    // Checked here as well, since this function can be called with bytes that did not pass through
    // the size limit in desktop_entry_draft.
    if (bytes.size() > platform::kMaxDesktopEntryBytes) return make_refused_draft(path, "桌面入口文件超过 64 KiB，未读取");
    auto entry = platform::parse_desktop_entry(bytes);
    if (!entry.ok()) return make_refused_draft(path, "无法读取桌面入口：" + entry.message());
    if (entry->type != "Application")
        return make_refused_draft(path, "只能添加应用程序类型的桌面入口（Type=Application）");
    // An omitted draft is dropped by collect_item_drafts without a row. The type test comes first,
    // so a hidden entry of another type is still reported as refused.
    if (entry->hidden || entry->no_display) {
        ItemDraft d = make_refused_draft(path, "桌面入口已隐藏");
        d.omitted = true;
        return d;
    }
    std::vector<std::string> args;
    // Field codes stand for files or URLs a launcher would fill in, and there are none here: "app
    // --new %U" leaves "app" and "--new". An Exec made up of codes alone ends in the refusal
    // below.
    for (const auto& a : entry->exec)
        if (!platform::is_exec_field_code(a)) args.push_back(a);
    if (args.empty() || text::trim_view(args.front()).empty())
        return make_refused_draft(path, "桌面入口没有可启动的 Exec 命令");
    std::string name = text::trim(entry->name);
    if (name.empty()) name = display_name_from_path(path, index);
    ItemDraft d;
    d.source_path = path;
    Command c = new_command(suggest_alias_from_title(name), name, args.front());
    // The first word has just been copied into the target, so it is removed after that and before
    // the rest become arguments; otherwise the program would receive its own name as an argument.
    args.erase(args.begin());
    if (!args.empty() || entry->path) {
        c.kind = CommandKind::program;
        c.args = std::move(args);
        c.working_dir = entry->path.value_or(std::string());
    }
    // Only absolute targets are checked. A bare name such as "app" would be looked up by stat in
    // the current directory, which says nothing about whether it can be launched.
    if (!c.target.empty() && c.target.front() == '/' && !readable_metadata(c.target)) d.note = std::string(kTargetMissing);
    d.command = std::move(c);
    return d;
}

std::string display_name_from_path(const std::filesystem::path& path, std::size_t index) {
    std::string stem = path.has_filename() ? path_text(path.stem()) : std::string();
    // The index counts from zero and the label from one: index 0 gives "拖入项目 1".
    if (text::trim_view(stem).empty()) return "拖入项目 " + std::to_string(index + 1);
    return stem;
}

ItemDraft make_refused_draft(const std::filesystem::path& path, std::string problem) {
    ItemDraft d;
    d.source_path = path;
    d.problem = std::move(problem);
    return d;
}

ItemDraft draft_from_dropped_item(const std::filesystem::path& path, std::size_t index, LocalizedNameCache& cache,
                                  const ItemDraftOptions& options) {
    if (is_desktop_entry_name(path)) return desktop_entry_draft(path, index);
    const std::string ext = three_letter_extension(path);
    if (ext == "lnk") return shortcut_draft(path, index, cache, options);
    if (ext == "url") return make_refused_draft(path, std::string(kUrlRefusal));
    // The path becomes the target as it is, or not at all.
    if (auto problem = unstorable_path_problem(path.string())) return make_refused_draft(path, std::move(*problem));
    const std::string name = display_name_from_path(path, index);
    // Uses the raw path string, not path_text: text repaired to valid UTF-8 could name a different
    // file.
    const std::string target = path.string();
    ItemDraft d;
    d.source_path = path;
    d.command = new_command(suggest_alias_from_title(name), name, target);
    if (!exists_as_file_or_dir(path.string())) d.note = std::string(kPlainMissing);
    return d;
}

LocalizedNameMap read_localized_names(const std::filesystem::path& folder, const ItemDraftOptions& options) {
    LocalizedNameMap names;
    // The size and the library's own files are refused before the file is opened for reading.
    auto bytes = platform::read_file(folder / "desktop.ini", kMaxDesktopIniBytes);
    // Failure to read or decode is not reported; the empty map makes shortcut_draft fall back to
    // the file name.
    if (!bytes.ok()) return names;
    auto decoded = decode_desktop_ini(*bytes);
    if (!decoded) return names;

    bool in_section = false;
    std::string_view rest = *decoded;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        // On a last line without a newline nl is npos, so substr takes all that remains and the
        // next statement empties rest, ending the loop.
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = text::trim_view(line);
        if (line.empty()) continue;
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            // Any other section header switches this off again, so keys after it are ignored until
            // the wanted section reappears.
            in_section = text::iequals_ascii(line.substr(1, line.size() - 2), "LocalizedFileNames");
            continue;
        }
        if (!in_section || line.front() == ';') continue;
        // Splits at the first "=", so a value may contain further ones.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = text::trim_view(line.substr(0, eq));
        const std::string_view value = text::trim_view(line.substr(eq + 1));
        if (key.empty() || value.empty()) continue;
        std::string display;
        if (value.front() == '@') {
            if (value.size() > 1 && value[1] == '{') continue;
            // Variables are expanded before the lookup because the reference may hold one in its
            // path, as in "@%SystemRoot%\x.dll,-5". If either step fails the entry is skipped and
            // the file name is used instead.
            auto expanded = expand_environment_variables(value);
            if (!expanded.ok()) continue;
            auto resolved = resolve_indirect_string(std::move(*expanded), options.resolve_indirect);
            if (!resolved) continue;
            display = std::move(*resolved);
        } else {
            display = std::string(value);
        }
        // A key that occurs twice keeps its last usable value.
        names[text::to_lower_full(key)] = std::move(display);
    }
    return names;
}

bool is_auxiliary_program_name(std::string_view name) {
    const std::string lower = text::to_lower_full(name);
    return contains_any(lower, {"uninstall", "卸载", "readme", "help", "帮助", "manual", "手册", "website", "官网",
                                "homepage", "license", "许可"});
}

bool is_support_program_name(std::string_view name) {
    // Everything auxiliary is also support. These are substring matches, so "unins" catches
    // "unins000" and "update" also catches "updates".
    if (is_auxiliary_program_name(name)) return true;
    const std::string lower = text::to_lower_full(name);
    return contains_any(lower, {"unins", "updater", "update", "crash", "helper", "elevat", "setup", "vc_redist",
                                "vcredist", "dxsetup", "squirrel", "createdump", "murvale-sync",
                                "murvale-dialog-helper", "installer", "maintenancetool"});
}

std::vector<ItemDraft> collect_item_drafts(const std::vector<std::filesystem::path>& paths,
                                           const std::vector<Command>& library, std::size_t cap, bool discovered,
                                           const ItemDraftOptions& options) {
    // Holds normalized aliases, both main and extra, and grows with each accepted draft, so one
    // set answers for the library and the batch.
    std::unordered_set<std::string> taken;
    for (const auto& c : library) {
        taken.insert(normalize_alias(c.alias));
        for (const auto& a : c.extra_aliases) taken.insert(normalize_alias(a));
    }
    std::set<std::pair<std::string, std::vector<std::string>>> seen_targets;
    LocalizedNameCache cache;

    std::vector<ItemDraft> out;
    const std::size_t taken_count = std::min(cap, paths.size());
    // One extra place for the row that reports the paths beyond the cap.
    out.reserve(taken_count + 1);
    for (std::size_t i = 0; i < taken_count; ++i) {
        ItemDraft d = draft_from_dropped_item(paths[i], i, cache, options);
        if (d.omitted) continue;
        if (d.command) {
            // Must run before the alias check, or a repeated shortcut would show up as an alias
            // clash with its own first copy. Targets compare without case and arguments exactly;
            // the working directory is not compared, so entries differing only there count as
            // duplicates and the first stays.
            if (discovered && !seen_targets.emplace(text::to_lower_full(d.command->target), d.command->args).second)
                continue;
            const std::string norm = normalize_alias(d.command->alias);
            if (norm.empty()) d.problem = std::string(kNoAlias);
            else if (!taken.insert(norm).second) d.problem = std::string(kAliasTaken);
        }
        out.push_back(std::move(d));
    }
    if (paths.size() > cap) {
        const std::string rest = std::to_string(paths.size() - cap);
        ItemDraft limit;
        // This holds a sentence, not a path. With 120 paths and a cap of 100 it reports 20 unread,
        // and the result may have cap + 1 rows.
        limit.source_path = "其余 " + rest + " 项未读取";
        limit.problem = "一次最多审核 " + std::to_string(cap) + " 个" + (discovered ? "开始菜单项目" : "拖入项目") +
                        "；其余 " + rest + " 项未读取";
        out.push_back(std::move(limit));
    }
    return out;
}

StartMenuDrafts collect_start_menu_drafts(const std::vector<std::filesystem::path>& paths,
                                          const std::vector<Command>& library, const ItemDraftOptions& options) {
    StartMenuDrafts result;
    result.drafts = collect_item_drafts(paths, library, kStartMenuItemCap, true, options);
    for (std::size_t i = 0; i < result.drafts.size(); ++i) {
        const ItemDraft& d = result.drafts[i];
        // Judged by the file's own stem, not by a localized display name. The stored numbers are
        // positions in drafts, so they go stale if that list is reordered or trimmed.
        if (d.command && !d.problem && is_auxiliary_program_name(path_text(d.source_path.stem())))
            result.auxiliary.push_back(i);
    }
    return result;
}

}  // namespace murvale::import
