// Settles an interrupted restore from its journal. Every automatic action is taken only when what
// is on disk matches what the recorded stage allows; anything else is left in place with a
// sentence that says why. A completed incident folder is never touched here.

#include "recovery_internal.h"

#include "murvale/core/text.h"
#include "murvale/platform/fs.h"

#include <cerrno>
#include <cstdio>
#include <vector>

namespace murvale::runtime::recovery {

namespace {

using platform::EntryKind;

const std::string kForeignPath =
    "恢复阶段记录路径不属于当前 Murvale 数据目录；为防止误删外部文件，保留现场并拒绝自动恢复";

constexpr std::size_t kMaxNumberDigits = 39;

bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// The recovery number of a name made of `prefix`, the number and `suffix`; nothing for any other name.
std::optional<std::string> numbered_name(const std::string& name, std::string_view prefix, std::string_view suffix) {
    if (!text::is_valid_utf8(name)) return std::nullopt;
    if (name.size() < prefix.size() + suffix.size()) return std::nullopt;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > kMaxNumberDigits) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    return digits;
}

// The recovery number from a staging file name, or nothing when the name is not one of ours.
std::optional<std::string> staging_number(const fs::path& staging) {
    return numbered_name(staging.filename().string(), "murvale.recovery-", ".db");
}

// With no journal, a staging copy and an unfinished incident folder are what a restore stopped
// before its first journal left: copies of a backup and of the library, both still in place,
// that nothing will ever read. Only our own names and only plain files and real folders go;
// a failure leaves the rest for the next start.
void remove_orphaned_restore_copies(FileLayer& files, const fs::path& data_dir) {
    if (auto names = files.list_dir(data_dir)) {
        for (const std::string& name : *names) {
            if (!staging_number(name)) continue;
            auto info = files.entry(data_dir / name);
            if (info && info->kind == EntryKind::file) (void)files.remove_file(data_dir / name);
        }
    }
    const fs::path folder = data_dir / kRecoveryFolder;
    auto info = files.entry(folder);
    if (!info || info->kind != EntryKind::directory) return;
    auto names = files.list_dir(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        if (!numbered_name(name, "incident-", ".partial")) continue;
        auto entry = files.entry(folder / name);
        if (entry && entry->kind == EntryKind::directory) (void)remove_tree(files, folder / name);
    }
}

// The stage as it appears in a message: quoted, with backslash escapes.
std::string quoted_stage(std::string_view s) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const char32_t cp = text::next_code_point(s, pos);
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (text::is_control(cp)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    out.append(s.substr(start, pos - start));
                }
        }
    }
    out += "\"";
    return out;
}

Result<std::string> read_journal_bytes(FileLayer& files, const fs::path& path) {
    auto in = files.open_read(path, platform::ReadShare::shared);
    if (!in) return make_error("读取恢复阶段记录失败：" + in.message());
    if (!*in) return make_error("读取恢复阶段记录失败：" + platform::error_text(ENOENT));
    std::string bytes;
    std::vector<char> buffer(8192);
    const std::size_t cap = kMaxJournalBytes + 1;
    while (bytes.size() < cap) {
        auto n = (*in)->read(buffer.data(), std::min(buffer.size(), cap - bytes.size()));
        if (!n) return make_error("读取恢复阶段记录失败：" + n.message());
        if (*n == 0) break;
        bytes.append(buffer.data(), *n);
    }
    if (bytes.size() >= cap) return make_error("恢复阶段记录体积异常，保留原始文件并拒绝自动恢复");
    return bytes;
}

// Whether something is at `path` (following links). Only "not found" counts as nothing: a
// failure to look must never be taken for an empty place that may be written over.
Result<EntryKind> presence(FileLayer& files, const fs::path& path) {
    auto info = files.target(path);
    if (!info) return make_error("无法确定 " + path.string() + " 是否存在，保留现场：" + info.message());
    return info->kind;
}

class Resolution {
public:
    Resolution(const RecoveryContext& ctx, fs::path data_dir, RecoveryJournal journal, std::string number)
        : ctx_(ctx), files_(*ctx.files), data_dir_(std::move(data_dir)), journal_(std::move(journal)),
          number_(std::move(number)), db_(data_dir_ / kLibraryName), staging_(staging_path(data_dir_, number_)),
          displaced_(displaced_path(data_dir_, number_)), incident_(incident_path(data_dir_, number_)) {}

    Result<std::optional<std::string>> run() {
        const std::string& stage = journal_.record.stage;
        if (stage == kStagePrepared) return clean_up("上次恢复尚未替换数据库，已保留原库并清理暂存文件");
        if (stage == kStageSidecarsRemoved) return before_swap();
        if (stage == kStageLiveDisplaced || stage == kStageVerified) return after_swap();
        return make_error("未知恢复阶段 " + quoted_stage(stage) + "，拒绝自动修改现场；证据保留在 " + incident_.string());
    }

private:
    // Interrupted while the sidecars were removed or the library was moved aside.
    Result<std::optional<std::string>> before_swap() {
        auto db = presence(files_, db_);
        if (!db) return db.error();
        auto displaced = presence(files_, displaced_);
        if (!displaced) return displaced.error();
        if (*db != EntryKind::missing) {
            if (*displaced != EntryKind::missing)
                return make_error("恢复阶段状态存在歧义，当前库与暂存原库同时存在；现场保留在 " + incident_.string());
        } else if (*displaced == EntryKind::file) {
            if (auto st = rename_durably(files_, displaced_, db_); !st.ok())
                return make_error("还原原数据库失败，保留现场：" + st.message());
            report_step(ctx_, "rollback-library-moved-back");
        } else if (!(*displaced == EntryKind::missing && journal_.library_absent)) {
            return make_error("恢复在替换前中断且原数据库不可定位；现场保留在 " + incident_.string());
        }
        MURVALE_TRY(restore_preserved_sidecars(ctx_, incident_, data_dir_, number_));
        return clean_up("上次恢复在替换前中断，已还原原数据库现场");
    }

    // The new library may be in place: finish when it is the checked backup, else roll back.
    Result<std::optional<std::string>> after_swap() {
        auto current = verify_current_database(ctx_, db_);
        if (current.ok()) {
            if (current->count != journal_.record.expected_count || current->sha256 != journal_.record.expected_sha256)
                return make_error(
                    "恢复阶段记录与当前有效数据库身份不一致；为避免覆盖现有数据，保留当前库、原库及日志，需人工核验");
            MURVALE_TRY(remove_file_if_exists(files_, displaced_));
            report_step(ctx_, "cleanup-displaced-removed");
            return clean_up("已核验并完成上次中断的数据库恢复");
        }

        auto displaced = presence(files_, displaced_);
        if (!displaced) return displaced.error();
        const bool old_library = *displaced == EntryKind::file;
        if (!old_library && !(*displaced == EntryKind::missing && journal_.library_absent))
            return make_error("恢复中断且原数据库不可定位；现场保留在 " + incident_.string());

        MURVALE_TRY(remove_file_if_exists(files_, db_));
        report_step(ctx_, "rollback-new-library-removed");
        // From here the disk is what "sidecars-removed" describes (no new library, the old one
        // aside or never there). Saying so before the old library moves back lets a stop at any
        // later point resume this rollback, instead of meeting the old library under a journal
        // that expects the new one.
        RecoveryJournal rewound = journal_;
        rewound.record.stage = std::string(kStageSidecarsRemoved);
        MURVALE_TRY(write_recovery_journal(ctx_, data_dir_, rewound));
        report_step(ctx_, "rollback-journal-rewound");
        if (old_library) {
            if (auto st = rename_durably(files_, displaced_, db_); !st.ok())
                return make_error("回退原数据库失败，保留现场：" + st.message());
            report_step(ctx_, "rollback-library-moved-back");
        }
        MURVALE_TRY(restore_preserved_sidecars(ctx_, incident_, data_dir_, number_));
        return clean_up("上次恢复未完成，已回退到原数据库现场");
    }

    Result<std::optional<std::string>> clean_up(std::string text) {
        for (std::string_view name : kLibrarySidecars)
            MURVALE_TRY(remove_file_if_exists(files_, sidecar_restore_temp_path(data_dir_, name, number_)));
        MURVALE_TRY(remove_file_if_exists(files_, data_dir_ / (std::string(kJournalName) + ".partial")));
        MURVALE_TRY(remove_file_if_exists(files_, staging_));
        report_step(ctx_, "cleanup-staging-removed");
        MURVALE_TRY(remove_file_if_exists(files_, data_dir_ / kJournalName));
        report_step(ctx_, "cleanup-journal-removed");
        return std::optional<std::string>(std::move(text));
    }

    const RecoveryContext& ctx_;
    FileLayer& files_;
    fs::path data_dir_;
    RecoveryJournal journal_;
    std::string number_;
    fs::path db_, staging_, displaced_, incident_;
};

}  // namespace

Result<bool> probe_recovery_journal(FileLayer& files, const fs::path& path) {
    auto info = files.entry(path);
    if (!info) return make_error("无法确定恢复阶段记录是否存在，拒绝自动修改：" + info.message());
    switch (info->kind) {
        case EntryKind::missing: return false;
        case EntryKind::file: return true;
        case EntryKind::link: return make_error("恢复阶段记录是重解析点，拒绝跟随或修改");
        case EntryKind::directory:
        case EntryKind::other: break;
    }
    return make_error("恢复阶段记录不是普通文件，拒绝自动恢复或清理");
}

Result<bool> probe_preserved_sidecar(FileLayer& files, const fs::path& path) {
    auto info = files.entry(path);
    if (!info) return make_error("无法检查保全恢复附属文件 " + path.string() + "；保留阶段记录：" + info.message());
    switch (info->kind) {
        case EntryKind::missing: return false;
        case EntryKind::file: return true;
        case EntryKind::link:
            return make_error("保全恢复附属文件 " + path.string() + " 是重解析点；保留阶段记录，拒绝自动回退");
        case EntryKind::directory:
        case EntryKind::other: break;
    }
    return make_error("保全恢复附属文件 " + path.string() + " 不是普通文件；保留阶段记录，拒绝自动回退");
}

Status restore_preserved_sidecars(const RecoveryContext& ctx, const fs::path& incident_dir, const fs::path& data_dir,
                                  std::string_view number) {
    FileLayer& files = *ctx.files;
    for (std::string_view name : kLibrarySidecars) {
        const fs::path kept = incident_dir / name;
        auto present = probe_preserved_sidecar(files, kept);
        if (!present) return present.error();
        if (!*present) continue;
        const fs::path live = data_dir / name;
        auto info = files.target(live);
        if (!info)
            return make_error("无法检查当前附属文件 " + live.string() + "；保留阶段记录：" + info.message());
        if (info->kind == EntryKind::missing) {
            // Copied under a temporary name and renamed: a stop mid-copy leaves only the temporary
            // file, which the next attempt replaces, never a half side file beside the library.
            const fs::path temp = sidecar_restore_temp_path(data_dir, name, number);
            MURVALE_TRY(remove_file_if_exists(files, temp));
            MURVALE_TRY(copy_preserved_file(files, kept, temp));
            if (auto st = rename_durably(files, temp, live); !st.ok())
                return make_error("还原附属文件 " + std::string(name) + " 失败，保留现场：" + st.message());
            report_step(ctx, "sidecar-restored");
            continue;
        }
        auto kept_sha = sha256_file_hex(files, kept);
        if (!kept_sha) return kept_sha.error();
        auto live_sha = sha256_file_hex(files, live);
        if (!live_sha) return live_sha.error();
        if (*kept_sha != *live_sha)
            return make_error("恢复现场中的 " + std::string(name) + " 与当前文件不一致，拒绝自动覆盖");
    }
    return {};
}

Result<std::optional<std::string>> resolve_interrupted_recovery(const RecoveryContext& ctx, const fs::path& data_dir) {
    FileLayer& files = *ctx.files;
    const fs::path journal_path = data_dir / kJournalName;
    auto exists = probe_recovery_journal(files, journal_path);
    if (!exists) return exists.error();
    if (!*exists) {
        remove_orphaned_restore_copies(files, data_dir);
        return std::optional<std::string>{};
    }

    auto bytes = read_journal_bytes(files, journal_path);
    if (!bytes) return bytes.error();
    auto journal = parse_recovery_journal(*bytes);
    if (!journal) return make_error("恢复阶段记录损坏，保留现场：" + journal.message());

    auto number = staging_number(journal->record.staging);
    if (!number) return make_error(kForeignPath);
    if (!same_path(journal->record.staging, staging_path(data_dir, *number)) ||
        !same_path(journal->record.displaced, displaced_path(data_dir, *number)) ||
        !same_path(journal->record.incident_dir, incident_path(data_dir, *number)))
        return make_error(kForeignPath);

    for (const fs::path& p : {data_dir / kRecoveryFolder, incident_path(data_dir, *number),
                              staging_path(data_dir, *number), displaced_path(data_dir, *number)}) {
        auto info = files.entry(p);
        if (!info) return make_error("检查恢复阶段记录文件身份失败：" + info.message());
        if (info->kind == EntryKind::link) return make_error(kForeignPath);
    }
    for (std::string_view name : kLibrarySidecars) {
        auto present = probe_preserved_sidecar(files, incident_path(data_dir, *number) / name);
        if (!present) return present.error();
    }

    Resolution resolution(ctx, data_dir, std::move(*journal), std::move(*number));
    auto resolved = resolution.run();
    // Settled: the journal is gone, so leftovers of earlier stopped restores can go too.
    if (resolved) {
        auto still = probe_recovery_journal(files, journal_path);
        if (still && !*still) remove_orphaned_restore_copies(files, data_dir);
    }
    return resolved;
}

Result<std::optional<std::string>> resolve_interrupted_recovery(const fs::path& data_dir) {
    return resolve_interrupted_recovery(system_recovery_context(), data_dir);
}

}  // namespace murvale::runtime::recovery
