/*
 * Reads, writes and removes the three desktop entries (autostart, menu, send-to) that start the
 * program on one data folder. An entry carries its owner and purpose twice, in its comment and in
 * its command line, and reading it back turns those stamps, the data folder and the executable
 * into one of four states. Installing and removing both begin with that state and leave a Foreign
 * entry alone. Installing writes a temporary file, checks it, moves it into place and reads the
 * result again. File access for the entries goes through a replaceable layer, apart from plain
 * stat and canonical-path calls.
 */
#include "integration/integration_entries.h"

#include "murvale/core/text.h"
#include "murvale/platform/file_layer.h"

#include <sys/stat.h>
#include <ctime>

namespace murvale::app::integration {

namespace fs = std::filesystem;

namespace {

// Written as UTF-8 bytes, four in all. The space after \xB7 also ends the hex escape, which would
// otherwise swallow a following hex digit.
constexpr std::string_view kFieldSeparator = " \xC2\xB7 ";  // space, U+00B7, space

platform::DesktopEntryLayer& layer_of(const EntryIo& io) {
    return io.layer ? *io.layer : platform::system_desktop_entry_layer();
}

// Feeds the temporary file's name and nothing else, so 0 for an unreadable or pre-1970 clock is
// acceptable. A time of 2 s and 5 ns gives 2000000005.
std::uint64_t nanos_now(const EntryIo& io) {
    if (io.now_nanos) return io.now_nanos();
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// For messages only: invalid bytes are replaced, so the result may no longer name the file.
std::string path_text(const fs::path& p) { return text::to_valid_utf8(p.native()); }

// Walks code points rather than bytes, so white space outside ASCII is found too. A backslash
// alone needs no quotes.
bool needs_windows_quotes(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const char32_t cp = text::next_code_point(s, pos);
        if (cp == U'"' || text::is_white_space(cp)) return true;
    }
    return false;
}

std::string windows_quoted(std::string_view s) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : s) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Two for each backslash waiting, plus one to escape the quote itself: one backslash
        // before a quote comes out as three and then the quote.
        if (c == '"') out.append(2 * backslashes + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // These stand before the closing quote; undoubled, the last one would escape it and the
    // argument would run on.
    out.append(2 * backslashes, '\\');
    out += '"';
    return out;
}

// The pieces are views into the caller's string, which must outlive them. Text without a separator
// comes back as one field, and an empty string as one empty field.
std::vector<std::string_view> split_fields(std::string_view s) {
    std::vector<std::string_view> out;
    while (true) {
        const auto at = s.find(kFieldSeparator);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + kFieldSeparator.size());
    }
}

bool has_field(const std::vector<std::string_view>& fields, std::string_view wanted) {
    for (auto f : fields)
        if (f == wanted) return true;
    return false;
}

// `name` directly followed by `value` among the arguments, both whole.
bool has_option_value(const std::vector<std::string>& args, std::string_view name, std::string_view value) {
    // Starts at 1 because the first element is the program. Writing `i + 1 < size` instead of `i <
    // size - 1` keeps an empty list from wrapping round to a huge bound.
    for (std::size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == name && args[i + 1] == value) return true;
    return false;
}

// Stamped for this data directory and purpose: owner and purpose compared as whole fields, so a
// short owner never matches part of another directory's token.
bool stamped(const platform::DesktopEntry& e, std::string_view owner, std::string_view purpose) {
    // The leading label is not compared, so rewording it does not disown entries already
    // installed. Comment and command line must both match: an entry whose comment was edited, or
    // whose options were dropped, no longer counts as stamped.
    const auto fields = split_fields(e.comment);
    return has_field(fields, kManagedMarker) && has_field(fields, "owner=" + std::string(owner)) &&
           has_field(fields, "purpose=" + std::string(purpose)) &&
           has_option_value(e.exec, "--integration-owner", owner) &&
           has_option_value(e.exec, "--integration-purpose", purpose);
}

// The folder after "--data-dir", if the entry names one.
std::optional<std::string> data_dir_argument(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--data-dir") return args[i + 1];
    return std::nullopt;
}

// The entry starts the program on another data folder that exists: a copy of this folder (which
// carries the same owner token) or any other one. A folder that is gone owns nothing any more.
bool belongs_to_other_data_dir(const platform::DesktopEntry& e, const fs::path& data_dir) {
    const auto named = data_dir_argument(e.exec);
    // Naming no folder is no proof of another owner; the argument comparison in
    // read_managed_shortcut then asks for a repair.
    if (!named) return false;
    const fs::path theirs(*named);
    // Settles the plain case without touching the disk. A trailing slash survives normalising, so
    // /data/m/ and /data/m differ here and are matched by the inode test below.
    if (theirs.lexically_normal() == data_dir.lexically_normal()) return false;
    struct stat a {}, b {};
    if (::stat(theirs.c_str(), &a) != 0) return false;
    // Their folder exists and ours does not, so they cannot be the same one.
    if (::stat(data_dir.c_str(), &b) != 0) return true;
    // Device and inode together identify a folder, so one reached through a symbolic link still
    // counts as ours.
    return a.st_dev != b.st_dev || a.st_ino != b.st_ino;
}

// Canonicalising fails for a path that does not exist; the path is then kept as given, so an entry
// pointing to a deleted program can still be compared.
fs::path canonical_or_same(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? p : c;
}

bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

enum class PathKind { absent, regular, other };

// Any failure of stat reads as absent, a link whose target is gone included.
PathKind path_kind_following_links(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return PathKind::absent;
    return S_ISREG(st.st_mode) ? PathKind::regular : PathKind::other;
}

}  // namespace

const EntryKindInfo& entry_kind_info(IntegrationEntryKind kind) {
    // Indexed by the enum's value, so the rows must keep the enum's order. Autostart and menu
    // share a file name in different folders; the purpose tells them apart. Changing a purpose or
    // an extra argument changes how installed entries are judged: a new purpose makes them
    // Foreign, new arguments make them NeedsRepair.
    static const EntryKindInfo infos[] = {
        {platform::DesktopFolder::startup, "murvale.desktop", "startup", "Murvale 开机自启动", "Murvale", {"--hidden"}},
        {platform::DesktopFolder::programs, "murvale.desktop", "start-menu", "Murvale 开始菜单入口", "Murvale", {}},
        {platform::DesktopFolder::send_to, "murvale-sendto.desktop", "sendto", "Murvale SendTo 命令收集",
         "Murvale - 添加到命令", {"--hidden", "--sendto"}},
    };
    return infos[static_cast<std::size_t>(kind)];
}

std::string_view entry_state_text(IntegrationEntryState state) {
    switch (state) {
        case IntegrationEntryState::Absent: return "未启用";
        case IntegrationEntryState::Verified: return "已启用";
        case IntegrationEntryState::NeedsRepair: return "需要修复（当前快捷方式仍属于 Murvale，但指向旧位置或旧参数）";
        case IntegrationEntryState::Foreign: return "存在同名非 Murvale 管理项；为避免误删，未接管";
    }
    // Reached only by a value outside the enum.
    return "";
}

// The one-string form of the arguments, quoted the Windows way. Folder C:\My Data with owner abc
// for autostart gives --data-dir "C:\My Data" --integration-owner abc --integration-purpose
// startup --hidden. The entries themselves are written and compared with shortcut_argument_list
// instead.
std::string build_shortcut_arguments(std::string_view dir, std::string_view owner, IntegrationEntryKind kind) {
    const EntryKindInfo& info = entry_kind_info(kind);
    std::string out = "--data-dir ";
    out += !dir.empty() && needs_windows_quotes(dir) ? windows_quoted(dir) : std::string(dir);
    out += " --integration-owner ";
    out += owner;
    out += " --integration-purpose ";
    out += info.purpose;
    for (auto extra : info.extra_arguments) {
        out += ' ';
        out += extra;
    }
    return out;
}

// Each argument is its own element, so nothing is quoted here. read_managed_shortcut compares this
// list whole and in order: adding, dropping or moving an argument turns entries already installed
// into NeedsRepair.
std::vector<std::string> shortcut_argument_list(const fs::path& data_dir, std::string_view owner,
                                                IntegrationEntryKind kind) {
    const EntryKindInfo& info = entry_kind_info(kind);
    std::vector<std::string> out = {"--data-dir",           data_dir.native(),        "--integration-owner",
                                    std::string(owner),     "--integration-purpose", std::string(info.purpose)};
    for (auto extra : info.extra_arguments) out.emplace_back(extra);
    // The file manager appends the chosen items here.
    if (kind == IntegrationEntryKind::SendTo) out.emplace_back("%F");
    return out;
}

// stamped() splits this text at the same separator and looks for the marker, owner= and purpose=
// as whole fields, so the two must change together. For owner abc and autostart the last two
// fields are owner=abc and purpose=startup.
std::string shortcut_description(std::string_view owner, IntegrationEntryKind kind) {
    const EntryKindInfo& info = entry_kind_info(kind);
    std::string out(info.label);
    out += kFieldSeparator;
    out += kManagedMarker;
    out += kFieldSeparator;
    out += "owner=";
    out += owner;
    out += kFieldSeparator;
    out += "purpose=";
    out += info.purpose;
    return out;
}

// For /opt/m/bin/app the installed icon is looked for under
// /opt/m/share/icons/hicolor/scalable/apps, then beside the program in /opt/m/bin. With neither
// file present the entry gets no icon.
std::optional<std::string> desktop_icon_value(const fs::path& exe, const std::vector<fs::path>& theme_data_dirs) {
    const std::string file = std::string(kApplicationIconName) + ".svg";
    const fs::path folder = exe.parent_path();
    const fs::path share = folder.parent_path() / "share";
    const fs::path installed = share / "icons" / "hicolor" / "scalable" / "apps" / file;
    if (path_kind_following_links(installed) == PathKind::regular) {
        // A bare icon name works only where the desktop searches this share folder, so the folder
        // must be among the theme's data folders; otherwise the full path is given. Both sides are
        // canonical so that a linked share folder still matches.
        const fs::path real_share = canonical_or_same(share);
        for (const fs::path& dir : theme_data_dirs)
            if (same_path(canonical_or_same(dir), real_share)) return std::string(kApplicationIconName);
        return canonical_or_same(installed).native();
    }
    const fs::path beside = folder / file;
    if (path_kind_following_links(beside) == PathKind::regular) return canonical_or_same(beside).native();
    return std::nullopt;
}

// Icon themes lie beside the menu folders, hence the parents: /usr/share/applications contributes
// /usr/share. A user folder that cannot be found is left out.
std::vector<fs::path> icon_theme_data_dirs() {
    std::vector<fs::path> out;
    if (auto home = platform::desktop_folder_path(platform::DesktopFolder::programs)) out.push_back(home->parent_path());
    for (const fs::path& apps : platform::common_programs_folders()) out.push_back(apps.parent_path());
    return out;
}

platform::DesktopEntry managed_desktop_entry(const fs::path& exe, const fs::path& data_dir, std::string_view owner,
                                             IntegrationEntryKind kind) {
    platform::DesktopEntry e;
    e.name = std::string(entry_kind_info(kind).display_name);
    e.comment = shortcut_description(owner, kind);
    // The program must come first and the arguments after it, because reading back takes the front
    // as the executable and compares the rest as the list.
    e.exec.push_back(exe.native());
    for (auto& a : shortcut_argument_list(data_dir, owner, kind)) e.exec.push_back(std::move(a));
    e.path = exe.has_parent_path() ? exe.parent_path().native() : std::string(".");
    e.icon = desktop_icon_value(exe, icon_theme_data_dirs());
    if (kind == IntegrationEntryKind::SendTo) {
        // Offered in "Open With" for any file or folder, never listed in the menu itself.
        e.no_display = true;
        e.mime_types = {"application/octet-stream", "inode/directory"};
    }
    return e;
}

Result<fs::path> integration_shortcut_path(IntegrationEntryKind kind, const EntryIo& io) {
    const EntryKindInfo& info = entry_kind_info(kind);
    auto folder = layer_of(io).folder(info.folder);
    if (!folder) return folder.error();
    // Joined to an empty folder, the file name would become a path relative to the working
    // directory.
    if (folder->empty()) return make_error("Windows 返回了空目录路径");
    return *folder / info.file_name;
}

IntegrationEntryState read_managed_shortcut(const fs::path& path, const fs::path& exe, const fs::path& data_dir,
                                            std::string_view owner, IntegrationEntryKind kind, const EntryIo& io) {
    // Decided before loading, so a folder or device under the entry's name is never opened as an
    // entry.
    switch (path_kind_following_links(path)) {
        case PathKind::absent: return IntegrationEntryState::Absent;
        case PathKind::other: return IntegrationEntryState::Foreign;
        case PathKind::regular: break;
    }
    auto entry = layer_of(io).load(path);
    // An entry that cannot be read or has no command cannot be shown to be ours, so it counts as
    // Foreign and is left alone. The test also protects the front() below.
    if (!entry || entry->exec.empty()) return IntegrationEntryState::Foreign;
    if (!stamped(*entry, owner, entry_kind_info(kind).purpose)) return IntegrationEntryState::Foreign;
    // The owner token travels with a copied data folder; the folder the entry starts decides.
    if (belongs_to_other_data_dir(*entry, data_dir)) return IntegrationEntryState::Foreign;
    const fs::path expected = canonical_or_same(exe);
    const fs::path actual = canonical_or_same(fs::path(entry->exec.front()));
    const std::vector<std::string> args(entry->exec.begin() + 1, entry->exec.end());
    // The data folder is compared here as text. An entry that names the same folder in another
    // spelling passes the ownership test above but ends as NeedsRepair, and installing again
    // rewrites it.
    if (same_path(expected, actual) && args == shortcut_argument_list(data_dir, owner, kind))
        return IntegrationEntryState::Verified;
    return IntegrationEntryState::NeedsRepair;
}

Status install_managed_shortcut(const fs::path& path, const fs::path& exe, const fs::path& data_dir,
                                std::string_view owner, IntegrationEntryKind kind, const EntryIo& io) {
    const EntryKindInfo& info = entry_kind_info(kind);
    const IntegrationEntryState state = read_managed_shortcut(path, exe, data_dir, owner, kind, io);
    // Switching on an entry that is already right writes nothing. Absent and NeedsRepair go on and
    // take the same path, the move replacing the old file.
    if (state == IntegrationEntryState::Verified) return {};
    if (state == IntegrationEntryState::Foreign)
        return make_error(std::string(info.label) + " 已存在同名非 Murvale 管理项；为避免覆盖其他软件或用户文件，未修改 " +
                          path_text(path));
    // Tested before any folder or file is made, so this refusal leaves nothing behind.
    if (!text::is_valid_utf8(data_dir.native())) return make_error(std::string(kDataDirNotUtf8));
    if (!path.has_parent_path() || path.parent_path() == path) return make_error("快捷方式目标目录无效");
    platform::DesktopEntryLayer& layer = layer_of(io);
    const fs::path folder = path.parent_path();
    if (Status made = layer.make_folders(folder); !made) return make_error("创建系统集成目录失败：" + made.message());
    // No ".desktop" ending: a menu that watches the folder never lists the half-made entry.
    const fs::path temp = folder / (".murvale-" + std::to_string(platform::current_process_id()) + "-" +
                                    std::to_string(nanos_now(io)) + ".tmp");
    // A failed save may leave part of the file, hence the removal; its own result is ignored so
    // that the first error is the one reported.
    if (Status saved = layer.save(temp, managed_desktop_entry(exe, data_dir, owner, kind)); !saved) {
        (void)layer.remove(temp);
        return saved.error();
    }
    // An entry the desktop would not load must not be reported as switched on.
    if (Status loadable = layer.check_loadable(temp); !loadable) {
        (void)layer.remove(temp);
        return make_error(std::string(info.label) + " 未安装，桌面环境无法载入这样的入口：" + loadable.message());
    }
    if (Status moved = layer.replace(temp, path); !moved) {
        (void)layer.remove(temp);
        return make_error("原子安装快捷方式失败：" + moved.message());
    }
    // Judged from what is now on disk, not from the calls having succeeded. On failure here the
    // entry stays in place.
    if (read_managed_shortcut(path, exe, data_dir, owner, kind, io) != IntegrationEntryState::Verified)
        return make_error(std::string(info.label) + " 创建后检查未通过，请重新检查或修复。");
    return {};
}

// Deletes the entry when it is Verified or NeedsRepair. An absent or Foreign one returns success
// untouched, so success does not mean that the path is free.
Status apply_managed_shortcut(const fs::path& path, const fs::path& exe, const fs::path& data_dir,
                              std::string_view owner, IntegrationEntryKind kind, const EntryIo& io) {
    const IntegrationEntryState state = read_managed_shortcut(path, exe, data_dir, owner, kind, io);
    if (state == IntegrationEntryState::Absent || state == IntegrationEntryState::Foreign) return {};
    auto removed = layer_of(io).remove(path);
    if (!removed) return make_error("删除 " + path_text(path) + " 失败：" + removed.message());
    // A layer that reports success while the file is still there would otherwise have the entry
    // shown as switched off.
    if (path_kind_following_links(path) != PathKind::absent) return make_error(path_text(path) + " 删除后仍存在");
    return {};
}

Result<EntryStates> read_integration_entry_states(const fs::path& data_dir, const fs::path& exe, const EntryIo& io) {
    auto manifest = ensure_integration_owner(data_dir, io.manifest);
    if (!manifest) return manifest.error();
    std::array<fs::path, 3> paths;
    // All three paths are found before any entry is read; one missing folder fails the whole call,
    // so a caller never gets a partly filled result.
    for (auto kind : kEntryKinds) {
        auto p = integration_shortcut_path(kind, io);
        if (!p) return p.error();
        paths[static_cast<std::size_t>(kind)] = std::move(*p);
    }
    EntryStates states{};
    for (auto kind : kEntryKinds) {
        const auto i = static_cast<std::size_t>(kind);
        // The kind's value is the index into paths and states alike, the same order
        // entry_kind_info relies on.
        states[i] = read_managed_shortcut(paths[i], exe, data_dir, manifest->owner, kind, io);
    }
    return states;
}

}  // namespace murvale::app::integration
