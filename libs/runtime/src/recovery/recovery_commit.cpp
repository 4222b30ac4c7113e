// A restore the user confirmed: refused unless the backup is still what was checked, is not the
// library itself, fits the limits and the disk, and no earlier restore is left unresolved. The
// backup stays locked against writers for the whole replacement.

#include "recovery_internal.h"

#include "murvale/platform/fs.h"

#include <algorithm>
#include <cerrno>

namespace murvale::runtime::recovery {

Result<platform::FileIdentity> read_file_identity(ReadFile& file) {
    auto id = file.identity();
    if (!id) return make_error("无法读取数据库文件身份，拒绝恢复：" + id.message());
    return *id;
}

// Either identity failing to read is an error, not a "different", so a caller cannot go on without
// a real comparison.
Result<bool> same_file_identity(ReadFile& a, ReadFile& b) {
    auto ia = read_file_identity(a);
    if (!ia) return ia.error();
    auto ib = read_file_identity(b);
    if (!ib) return ib.error();
    return *ia == *ib;
}

Result<bool> is_same_file_as_path(FileLayer& files, ReadFile& file, const fs::path& path) {
    // Looked up, never opened: closing a descriptor of the open library would drop its locks.
    auto other = files.target(path);
    if (!other) return make_error("读取当前数据库文件身份失败，拒绝恢复：" + other.message());
    // No library at the path means nothing to collide with, so a restore into an empty data folder
    // passes.
    if (other->kind == platform::EntryKind::missing) return false;
    auto own = read_file_identity(file);
    if (!own) return own.error();
    return *own == other->identity;
}

// Opens for reading while asking that writers be kept out for as long as the handle lives. An ok
// result always holds a non-null handle, because a missing file is turned into an error here.
Result<std::unique_ptr<ReadFile>> open_deny_write(FileLayer& files, const fs::path& path) {
    const std::string prefix = "无法锁定恢复候选文件以确保只读内容不被替换：";
    auto opened = files.open_read(path, platform::ReadShare::deny_write);
    if (!opened) return make_error(prefix + opened.message());
    if (!*opened) return make_error(prefix + platform::error_text(ENOENT));
    return std::move(*opened);
}

// Compares the free space of the data volume and of the temporary volume with what a restore will
// take. It only measures and creates nothing, so a refusal leaves the library as it was.
Status check_restore_space(const RecoveryContext& ctx, const fs::path& data_dir, std::uint64_t backup_size) {
    FileLayer& files = *ctx.files;
    // Sums the library and its side files, because the restore preserves them next to the new
    // database. Missing ones count as zero.
    std::uint64_t existing = 0;
    std::vector<std::string_view> names = {kLibraryName};
    names.insert(names.end(), kLibrarySidecars.begin(), kLibrarySidecars.end());
    for (std::string_view name : names) {
        auto info = files.entry(data_dir / name);
        if (!info) return make_error("读取现有数据库 " + std::string(name) + " 大小失败：" + info.message());
        if (info->kind == platform::EntryKind::missing) continue;
        if (info->kind != platform::EntryKind::file)
            return make_error("现有数据库文件 " + std::string(name) + " 不是普通文件，无法安全计算保全容量；未开始恢复");
        if (__builtin_add_overflow(existing, info->size, &existing)) return make_error("现有数据库保全容量计算溢出");
    }

    auto data_volume = query_volume_free_space(files, data_dir);
    if (!data_volume) return data_volume.error();
    auto temp_volume = query_volume_free_space(*ctx.temp, ctx.temp_dir);
    if (!temp_volume) return temp_volume.error();
    const bool same_volume = platform::same_volume_root(data_volume->root, temp_volume->root);

    const std::string overflow = "恢复所需容量计算溢出";
    std::uint64_t need = 0;
    // Staying below 2^63 keeps the doubling for a shared volume from wrapping round to a small
    // number.
    if (backup_size >= (std::uint64_t{1} << 63) || __builtin_add_overflow(backup_size, existing, &need))
        return make_error(overflow);
    // On one volume the private copies in TEMP come on top of the staging file.
    if (same_volume) need = std::max(need, 2 * backup_size);
    // With a backup of 100 and existing files of 30, separate volumes need 130 and a shared one
    // max(130, 200) = 200, each plus kSpaceMargin. With existing files of 150 both cases need 250
    // plus the margin.
    std::uint64_t data_need = 0;
    if (__builtin_add_overflow(need, kSpaceMargin, &data_need)) return make_error(overflow);
    if (data_volume->free_bytes < data_need)
        return make_error("恢复前磁盘容量不足：数据盘可用 " + std::to_string(data_volume->free_bytes) +
                          " 字节，安全写入需预留至少 " + std::to_string(data_need) +
                          " 字节（含原库保全）；请释放空间或调整数据目录，当前数据库未修改");
    // Cannot overflow: need is at least backup_size, and need plus the same margin has just passed
    // its check.
    const std::uint64_t temp_need = backup_size + kSpaceMargin;
    if (temp_volume->free_bytes < temp_need)
        return make_error("恢复前 TEMP 临时盘容量不足：可用 " + std::to_string(temp_volume->free_bytes) +
                          " 字节，私有只读副本需预留至少 " + std::to_string(temp_need) +
                          " 字节；请释放空间，当前数据库未修改");
    return {};
}

// Goes from checks that change nothing to steps that write: recheck the backup, lock it, settle an
// earlier restore, measure the space, create the incident folder, then run the replacement. When
// that fails, the journal decides whether this restore's files are removed or kept.
Result<RecoveryOutcome> commit_recovery(const RecoveryContext& ctx, const fs::path& data_dir,
                                        const RecoveryCandidate& candidate) {
    FileLayer& files = *ctx.files;

    // Still exactly what the user saw.
    auto fresh = check_recovery_candidate(ctx, candidate.path);
    if (!fresh) return fresh.error();
    // The hash alone would show a change in the main file; the count also ties the result to the
    // number the user was shown.
    if (fresh->count != candidate.count || fresh->size_bytes != candidate.size_bytes ||
        fresh->sha256 != candidate.sha256)
        return make_error("恢复候选自只读校验后已变化，请重新校验；未修改当前数据库");

    // Never the library itself, by whatever name or link it is reached.
    const fs::path library = data_dir / kLibraryName;
    {
        auto probe = open_deny_write(files, candidate.path);
        if (!probe) return probe.error();
        auto same = is_same_file_as_path(files, **probe, library);
        if (!same) return same.error();
        if (*same) return make_error("不能把当前主数据库自身作为恢复候选");
    }
    // This handle lives until the function returns and keeps the lock through the whole
    // replacement; the probe above was closed at the end of its block.
    auto held = open_deny_write(files, candidate.path);
    if (!held) return held.error();
    ReadFile& backup = **held;
    {
        // Compared again on the handle that will be used, since the path may have come to lead to
        // another file between the two opens.
        auto same = is_same_file_as_path(files, backup, library);
        if (!same) return same.error();
        if (*same) return make_error("恢复源文件身份已变化，或与当前主数据库自身相同；拒绝恢复");
    }

    // Taken from the locked handle and not from the path, so it measures the very file that will
    // be copied.
    auto size = backup.size();
    if (!size) return make_error("读取受保护恢复源大小失败：" + size.message());
    if (*size > kMaxCandidateBytes) return make_error("恢复源已变化或超过512MiB上限；拒绝恢复");
    // A program may have written a WAL since the recheck, so the side files are looked at once
    // more now that the lock is held.
    MURVALE_TRY(check_candidate_sidecars(files, candidate.path));

    // An earlier unfinished restore is settled before a new one starts.
    MURVALE_TRY(create_dir_tree(files, data_dir, 0700));
    auto earlier = resolve_interrupted_recovery(ctx, data_dir);
    if (!earlier) return earlier.error();
    // Comes after the earlier restore is settled, so that existing files and free space are
    // measured as they now stand.
    MURVALE_TRY(check_restore_space(ctx, data_dir, candidate.size_bytes));

    // One number goes into every name made below, which ties the files of one restore together.
    const std::string number = recovery_number_text(next_recovery_number());
    const fs::path recovery_dir = data_dir / kRecoveryFolder;
    {
        auto info = files.entry(recovery_dir);
        if (!info) return make_error("创建恢复现场目录失败：" + info.message());
        // Tested before create_dir_tree, because a link here would put the preserved files
        // somewhere outside the data folder.
        if (info->kind == platform::EntryKind::link)
            return make_error("创建恢复现场目录失败：恢复现场目录是重解析点，拒绝跟随");
        if (auto st = create_dir_tree(files, recovery_dir, 0700); !st.ok())
            return make_error("创建恢复现场目录失败：" + st.message());
    }
    ReplacementWorkingSet work;
    work.candidate = candidate;
    // A borrowed pointer: held owns the file and outlives work's use in the replacement.
    work.backup = &backup;
    work.data_dir = data_dir;
    work.database = library;
    work.staging = staging_path(data_dir, number);
    work.displaced = displaced_path(data_dir, number);
    work.incident_partial = incident_partial_path(data_dir, number);
    work.incident_final = incident_path(data_dir, number);
    if (auto st = files.make_dir(work.incident_partial, 0700); !st.ok())
        return make_error("保留恢复现场失败：" + st.message());
    // Puts the new folder's name on disk before the replacement starts to rely on it.
    if (auto st = files.sync_dir(recovery_dir); !st.ok()) return make_error("保留恢复现场失败：" + st.message());

    // Without a journal nothing was touched: what this restore created goes again.
    auto outcome = run_staged_replacement(ctx, work);
    if (outcome.ok()) return outcome;
    const std::string& e = outcome.message();
    auto journal = probe_recovery_journal(files, data_dir / kJournalName);
    // If the journal's state is unknown, removing files could destroy what a later start needs, so
    // everything is kept.
    if (!journal) return make_error(e + "；恢复阶段记录状态不明，保留临时现场：" + journal.message());
    // A journal means the replacement got far enough to be resolved from its record, and the files
    // it names must stay.
    if (*journal) return outcome.error();
    const Status staging = remove_file_if_exists(files, work.staging);
    bool partial_removed = false;
    // Runs even if removing the staging file failed, so that as little as possible is left; the
    // message then reports both results.
    Status partial = remove_tree(files, work.incident_partial, &partial_removed);
    if (partial.ok() && partial_removed) partial = files.sync_dir(recovery_dir);
    if (staging.ok() && partial.ok()) return outcome.error();
    return make_error(e + "；清理未完成恢复副本失败（staging=" + (staging.ok() ? "已清理" : staging.message()) +
                      "；incident.partial=" + (partial.ok() ? "已清理" : partial.message()) + "），私有文件可能残留");
}

Result<RecoveryOutcome> commit_recovery(const fs::path& data_dir, const RecoveryCandidate& candidate) {
    return commit_recovery(system_recovery_context(), data_dir, candidate);
}

void run_recovery_commit_job(const RecoveryContext& ctx, const fs::path& data_dir, const RecoveryCandidate& candidate,
                             ReplySender<Result<RecoveryOutcome>> reply) {
    Result<RecoveryOutcome> result = make_error("后台恢复线程异常；请保留现场，重启后按提示处理");
    try {
        result = commit_recovery(ctx, data_dir, candidate);
    } catch (...) {
        // The replacement may have stopped part way, so the message asks the user to leave the
        // files alone and restart.
        result = make_error("后台恢复线程异常；请保留现场，重启后按提示处理");
    }
    reply.send(std::move(result));
}

void run_recovery_commit_job(const fs::path& data_dir, const RecoveryCandidate& candidate,
                             ReplySender<Result<RecoveryOutcome>> reply) {
    run_recovery_commit_job(system_recovery_context(), data_dir, candidate, std::move(reply));
}

}  // namespace murvale::runtime::recovery
