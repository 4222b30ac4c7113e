/*
 * Reads a chosen file into a preview of commands to import, without changing the library.
 * start_import_preview takes the library's commands on the calling thread, then a detached worker
 * runs read_import_source and sends the result through a reply slot. There the source is refused
 * if it is the live library, opened, checked for kind and size, and parsed according to its
 * extension. All three formats end as drafts in build_import_preview, which marks each unusable
 * draft with a problem instead of failing the whole import.
 */
#include "murvale/runtime/import_source.h"

#include "file_safety.h"
#include "flat_view_map.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/export_document.h"
#include "murvale/core/normalize.h"
#include "murvale/core/text.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/thread.h"
#include "murvale/runtime/legacy_list.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace murvale::import {

namespace {

constexpr std::string_view kLiveLibrary = "请选择导出文件或备份；不能导入正在使用的数据库";
constexpr std::string_view kTooLarge = "请选择不超过 64 MiB 的导出文件或备份";
constexpr std::string_view kUnsupported = "支持 Murvale JSON/SQLite，以及 ALTRun .txt、ALMRun .ini 静态迁移";
constexpr std::string_view kFileDuplicate = "文件内别名重复（含大小写/全角等价名称）";
constexpr std::string_view kLibraryDuplicate = "当前已有此别名；合并不会覆盖原命令";

// "Backup.DB" gives "db". A missing extension, a lone dot or a name that is not UTF-8 gives an
// empty string, which matches no format and so ends as unsupported.
std::string lower_extension(const std::filesystem::path& path) {
    const std::string ext = path.extension().string();
    if (ext.size() <= 1 || !text::is_valid_utf8(ext)) return {};
    return text::ascii_lower(std::string_view(ext).substr(1));
}

// Like `s = text::trim(s)`, but a string that needs no trimming, the usual case, is left alone.
void trim_in_place(std::string& s) {
    const std::string_view kept = text::trim_view(s);
    if (kept.size() == s.size()) return;
    const auto start = static_cast<std::size_t>(kept.data() - s.data());
    // The tail goes first because its offset counts from the uncut start: "  ab " has start 2 and
    // length 2, so everything from 4 is erased, then the first 2 bytes.
    s.erase(start + kept.size());
    s.erase(0, start);
}

// Arguments, working directory and environment are left exactly as read; only these fields lose
// outer white space.
void trim_fields(Command& c) {
    trim_in_place(c.alias);
    trim_in_place(c.title);
    trim_in_place(c.target);
    trim_in_place(c.category);
    for (auto& a : c.extra_aliases) trim_in_place(a);
}

// Calls fn with the main alias first, then the extra ones in order, so a command yields 1 +
// extra_aliases.size() calls. build_import_preview counts on that number when it sizes its lists.
template <class Fn>
void for_each_alias(const Command& c, Fn&& fn) {
    fn(c.alias);
    for (const auto& a : c.extra_aliases) fn(a);
}

// A link or a folder in an SQLite source's place, looked at without opening it.
Status check_sqlite_source_kind(const std::filesystem::path& path) {
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the file behind it as a
    // regular one.
    if (::lstat(path.c_str(), &st) != 0)
        return make_error("无法检查SQLite导入源身份：" + platform::last_error_text());
    if (S_ISLNK(st.st_mode)) return make_error("SQLite导入源是重解析点；请先复制为本地普通备份");
    if (S_ISDIR(st.st_mode)) return make_error("SQLite导入源不是普通数据库文件");
    return {};
}

// The secured second handle of an SQLite source.
Result<FileHandle> secure_sqlite_source(const std::filesystem::path& path, const FileHandle& first,
                                        const std::filesystem::path& live_library) {
    MURVALE_TRY(check_sqlite_source_kind(path));
    auto locked = open_deny_write(path);
    if (!locked.ok()) return make_error("无法锁定SQLite导入备份；请关闭占用程序后重试：" + locked.message());
    // The path was opened twice, and another file may have been put there in between. Comparing
    // the two open handles ties the locked file to the one already checked.
    auto same = same_file_identity(first, *locked);
    if (!same.ok()) return same.error();
    if (!*same) return make_error("SQLite导入源在首次身份检查与锁定期间已变化；请重新选择文件");
    // The live-library test is repeated on the locked handle, since this is the one whose content
    // gets copied.
    auto live = is_same_file_as_path(*locked, live_library);
    if (!live.ok()) return live.error();
    if (*live) return make_error(std::string(kLiveLibrary));
    return std::move(*locked);
}

}  // namespace

// Reads from the descriptor's current position to its end. The cap is applied to the bytes that
// arrive, not to the size reported by fstat, so a file that grows during the read is still
// stopped.
Result<std::string> read_file_capped(int fd, std::string_view label) {
    std::string out;
    // Room for what the file holds now, so a large file is not copied as the text grows.
    struct stat st {};
    // A failed fstat or an odd file kind costs only the reservation; the loop below works without
    // it.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kMaxImportFileBytes) + 1);
    char buffer[64 * 1024];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(platform::last_error_text());
        }
        if (n == 0) break;
        // Never more than the cap plus one byte.
        const std::size_t room = kMaxImportFileBytes + 1 - out.size();
        // The text is at most the cap when a round starts, so room is at least 1. A file of
        // exactly 64 MiB passes; the one extra byte is what shows that a file is larger.
        out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), room));
        if (out.size() > kMaxImportFileBytes) return make_error(std::string(label) + "超过 64 MiB");
    }
    return out;
}

// Checks the whole document before moving anything out of it, so one bad command rejects the file.
// A leading UTF-8 byte order mark is dropped before parsing.
Result<NativeExport> parse_native_export(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    auto doc = deserialize_export_document(bytes);
    if (!doc.ok()) return make_error("导入文件格式错误：" + doc.message());
    if (doc->format != kExportFormat || (doc->version != 1 && doc->version != 2))
        return make_error("不支持的导出格式或版本；原文件和当前数据保留");
    if (doc->commands.size() > kMaxImportCommands) return make_error("一次最多导入 50000 条命令");
    for (const auto& w : doc->commands) {
        // The optional fields must agree with the declared version: version 1 must lack both,
        // version 2 must have both. This keeps a missing field from passing as an empty one.
        if (doc->version == 1 && (w.extra_aliases || w.category))
            return make_error("原生 JSON v1 不能携带附加别名或分类；请使用 v2");
        if (doc->version == 2 && (!w.extra_aliases || !w.category))
            return make_error("原生 JSON v2 必须包含 extra_aliases 和 category，拒绝缺字段或静默丢失");
    }
    NativeExport out;
    out.version = doc->version;
    out.commands.reserve(doc->commands.size());
    for (auto& w : doc->commands) {
        // The fields move out of the document; id and revision are dropped.
        Command c;
        c.alias = std::move(w.alias);
        if (w.extra_aliases) c.extra_aliases = std::move(*w.extra_aliases);
        if (w.category) c.category = std::move(*w.category);
        c.title = std::move(w.title);
        c.target = std::move(w.target);
        c.kind = w.kind;
        c.args = std::move(w.args);
        c.working_dir = std::move(w.working_dir);
        c.env = std::move(w.env);
        c.enabled = w.enabled;
        trim_fields(c);
        out.commands.push_back(std::move(c));
    }
    return out;
}

// The three empty values are problem, source and note. With no problem set, the draft goes through
// every check in build_import_preview.
std::vector<ImportDraft> drafts_from_commands(std::vector<Command> commands) {
    std::vector<ImportDraft> out;
    out.reserve(commands.size());
    for (auto& c : commands) out.push_back(ImportDraft{std::move(c), std::nullopt, std::nullopt, std::nullopt});
    return out;
}

// Trims the drafts, clears their ids and gives each at most one problem, the first found: one
// brought in by the parser, then bad characters, invalid fields, an alias repeated in the file,
// and an alias already in the library. Drafts with a problem stay in the list and keep their
// position.
ImportPreview build_import_preview(std::filesystem::path source, bool replace_all, std::vector<ImportDraft> drafts,
                                   std::vector<Command> snapshot, std::string kind_label, std::string encoding_label) {
    std::stable_sort(snapshot.begin(), snapshot.end(), [](const Command& a, const Command& b) { return a.id < b.id; });
    std::vector<std::string> taken_forms;
    for (const auto& c : snapshot) for_each_alias(c, [&](const std::string& a) { taken_forms.push_back(normalize_alias(a)); });
    // The keys view the strings in taken_forms, so that vector must be complete before the first
    // insertion; later growth would move the strings.
    FlatViewMap<bool> taken(taken_forms.size());
    for (const auto& f : taken_forms) taken.try_emplace(f, true);

    // Normalized forms of all drafts in one list, computed once after trimming; draft i owns
    // forms[first[i]] up to forms[first[i + 1]]. The map's keys view them.
    std::size_t alias_total = 0;
    for (const auto& d : drafts) alias_total += 1 + d.command.extra_aliases.size();
    std::vector<std::string> forms;
    forms.reserve(alias_total);
    std::vector<std::size_t> first;
    first.reserve(drafts.size() + 1);
    for (auto& d : drafts) {
        Command& c = d.command;
        c.id = 0;
        c.revision = 0;
        trim_fields(c);
        // With two drafts having 2 and 1 aliases, first becomes 0, 2, 3 after the closing entry
        // below, so the last draft needs no special case.
        first.push_back(forms.size());
        for_each_alias(c, [&](const std::string& a) { forms.push_back(normalize_alias(a)); });
    }
    first.push_back(forms.size());
    FlatViewMap<std::size_t> counts(alias_total);
    // Every draft is counted, also one that already has a problem. A valid draft that shares an
    // alias with a faulty one is therefore marked as a duplicate too.
    for (const auto& f : forms) ++counts[f];
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        ImportDraft& d = drafts[i];
        if (d.problem) continue;
        if (auto valid = check_field_characters(d.command); !valid.ok()) {
            d.problem = valid.message();
            continue;
        }
        if (auto valid = validate_command_fields(d.command); !valid.ok()) {
            d.problem = valid.message();
            continue;
        }
        const auto own_begin = forms.begin() + static_cast<std::ptrdiff_t>(first[i]);
        const auto own_end = forms.begin() + static_cast<std::ptrdiff_t>(first[i + 1]);
        // Each form was counted above, so find cannot miss here. A count of 2 can also come from
        // one draft that holds the same normalized alias twice.
        if (std::any_of(own_begin, own_end, [&](const std::string& f) { return *counts.find(f) >= 2; })) {
            d.problem = std::string(kFileDuplicate);
            continue;
        }
        // With replace_all, names already in the library are no conflict, so this check is
        // skipped.
        if (!replace_all &&
            std::any_of(own_begin, own_end, [&](const std::string& f) { return taken.find(f) != nullptr; }))
            d.problem = std::string(kLibraryDuplicate);
    }
    ImportPreview p;
    p.source = std::move(source);
    p.drafts = std::move(drafts);
    p.kind_label = std::move(kind_label);
    p.encoding_label = std::move(encoding_label);
    // The count has to be taken before the snapshot is moved in the next statement.
    p.snapshot_count = snapshot.size();
    p.snapshot = std::move(snapshot);
    p.replace_all = replace_all;
    return p;
}

// The order of the checks matters: names are compared before anything is opened, then the opened
// file is compared by identity, and only after the kind and size checks is any content read. Every
// failure returns an error and no preview.
Result<ImportPreview> read_import_source(const std::filesystem::path& path, const std::filesystem::path& live_library,
                                         std::vector<Command> snapshot, bool replace_all,
                                         const ImportReadOptions& options) {
    const std::string ext = lower_extension(path);
    // Before opening: the live library must not be opened here at all, since closing the
    // descriptor would drop the locks of the program's own connection.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::path own = live_library;
        own += suffix;
        auto named_live = names_same_file(path, own);
        if (!named_live.ok()) return named_live.error();
        if (*named_live) return make_error(std::string(kLiveLibrary));
    }
    const bool sqlite = ext == "sqlite" || ext == "db";
    // Anything but a plain file (a directory, a pipe that would block, a device) is refused like
    // an oversized one, before it is opened; an SQLite source says first what it is instead.
    if (sqlite) MURVALE_TRY(check_sqlite_source_kind(path));
    // stat follows links, so a link to a text or JSON file is judged by its target. If stat fails,
    // the open below reports the reason.
    if (struct stat kind {}; ::stat(path.c_str(), &kind) == 0 && !S_ISREG(kind.st_mode))
        return make_error(std::string(kTooLarge));
    auto first = open_shared_read(path);
    if (!first.ok()) return first.error();
    // The name test cannot speak for what was in fact opened; this one asks the open handle.
    auto live = is_same_file_as_path(*first, live_library);
    if (!live.ok()) return live.error();
    if (*live) return make_error(std::string(kLiveLibrary));

    FileHandle locked;
    if (sqlite) {
        auto secured = secure_sqlite_source(path, *first, live_library);
        if (!secured.ok()) return secured.error();
        locked = std::move(*secured);
    }
    // fd is borrowed from one of the two handles, which must both stay in scope until parsing is
    // done.
    const int fd = sqlite ? locked.fd() : first->fd();
    struct stat st {};
    // Asked again of the descriptor, because the file behind the path may have changed since the
    // stat above.
    if (::fstat(fd, &st) != 0) return make_error(platform::last_error_text());
    // Anything but a plain file (a directory, a pipe that would block, a device) is refused like
    // an oversized one.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxImportFileBytes)
        return make_error(std::string(kTooLarge));

    if (sqlite) {
        auto commands = read_sqlite_backup_isolated(path, fd, options.sqlite);
        if (!commands.ok()) return commands.error();
        return build_import_preview(path, replace_all, drafts_from_commands(std::move(*commands)), std::move(snapshot),
                                    "Murvale SQLite 备份", "SQLite 二进制");
    }
    if (ext == "txt" || ext == "ini") {
        auto bytes = read_file_capped(fd, "迁移文件");
        if (!bytes.ok()) return bytes.error();
        auto list = import_legacy_list(path, *bytes, options.fixed_path_probe);
        if (!list.ok()) return list.error();
        std::vector<ImportDraft> drafts;
        drafts.reserve(list->entries.size());
        // Problems found by the list parser travel with their drafts, and the preview keeps them
        // instead of running its own checks on those entries.
        for (auto& e : list->entries)
            drafts.push_back(ImportDraft{std::move(e.command), std::move(e.problem), std::move(e.source), std::move(e.note)});
        return build_import_preview(path, replace_all, std::move(drafts), std::move(snapshot),
                                    std::move(list->source_label), std::move(list->encoding_label));
    }
    if (ext == "json") {
        auto bytes = read_file_capped(fd, "导入文件");
        if (!bytes.ok()) return bytes.error();
        auto parsed = parse_native_export(*bytes);
        if (!parsed.ok()) return parsed.error();
        return build_import_preview(path, replace_all, drafts_from_commands(std::move(parsed->commands)),
                                    std::move(snapshot), "Murvale JSON v" + std::to_string(parsed->version), "UTF-8");
    }
    // Reached only after the file was opened and measured, so an unreadable or oversized file of
    // an unknown type reports that first.
    return make_error(std::string(kUnsupported));
}

// Returns as soon as the worker is running. An error here means that no preview was started;
// failures during reading arrive through the receiver instead.
Result<ImportPreviewReceiver> start_import_preview(const ImportLibrary& library, const std::filesystem::path& path,
                                                   bool replace_all, ImportReadOptions options) {
    if (!library.list_commands) return make_error("索引锁错误");
    auto snapshot = library.list_commands();
    if (!snapshot.ok()) return snapshot.error();
    auto [sender, receiver] = make_reply_slot<Result<ImportPreview>>();
    try {
        // The thread outlives this call, so everything it uses is captured by value or moved in; a
        // reference to library or path could dangle.
        std::thread worker([sender = std::move(sender), path, live = library.data_dir / "murvale.db",
                            snapshot = std::move(*snapshot), replace_all, options = std::move(options)]() mutable {
            platform::set_current_thread_name("murvale-import-preview");
            // Every handle is closed inside read_import_source before the result leaves; a
            // receiver that is gone simply drops it.
            sender.send(read_import_source(path, live, std::move(snapshot), replace_all, options));
        });
        worker.detach();
    } catch (const std::system_error& e) {
        // std::thread throws when the system cannot start another thread, and the caller gets that
        // as an ordinary error.
        return make_error(e.what());
    }
    return std::move(receiver);
}

}  // namespace murvale::import
