// A backup is never opened where it lies: it is copied with its side files into a private folder
// under the temporary folder, read there by the backup reader, hashed, and the folder removed.

#include "recovery_internal.h"

#include "murvale/platform/fs.h"
#include "murvale/platform/work_folder.h"
#include "murvale/runtime/private_copies.h"
#include "murvale/store/backup.h"

#include <cerrno>
#include <vector>

namespace murvale::runtime::recovery {

namespace {

// Read size of copy_stream_bounded, so memory use stays the same however large the file is.
constexpr std::size_t kCopyBlock = 65536;

// A side file SQLite may keep next to a database. The suffix is added to the full database name;
// the label only appears in messages.
struct SidecarKind {
    std::string_view suffix;
    std::string_view label;
};
// check_candidate_sidecars chooses its rule by comparing these suffixes, so a suffix changed here
// must be changed there too.
constexpr std::array<SidecarKind, 3> kCandidateSidecars = {
    SidecarKind{"-wal", "WAL"}, SidecarKind{"-shm", "SHM"}, SidecarKind{"-journal", "rollback journal"}};

// A WAL of only its 32-byte header holds no frames.
constexpr std::uint64_t kWalHeaderBytes = 32;

// Appends to the whole file name instead of replacing the extension: "a.db" with "-wal" gives
// "a.db-wal", the name under which SQLite looks for it.
fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path p = path;
    p += std::string(suffix);
    return p;
}

Error prefixed(std::string_view prefix, const Error& e) { return make_error(std::string(prefix) + e.message); }

// Runs fn and removes the private folder afterwards, whatever fn returned.
template <class Fn>
Result<RecoveryCandidate> in_private_folder(const RecoveryContext& ctx, Fn&& fn) {
    const fs::path folder = ctx.temp_dir / (std::string(kRecoveryCopiesPrefix) +
                                            std::to_string(platform::current_process_id()) + "-" +
                                            recovery_number_text(next_recovery_number()));
    // Only this user may look into or change what the database engine is about to read.
    if (auto st = ctx.temp->make_dir(folder, 0700); !st.ok())
        return make_error("创建恢复只读副本目录失败：" + st.message());
    // Held until it is removed: gone at exit when the program ends first, never taken by a start.
    auto held = platform::HeldWorkFolder::hold(folder);
    // The folder exists but could not be held, so it is removed at once. The result of that
    // removal is dropped because the failed hold is the error worth reporting.
    if (!held) {
        (void)remove_tree(*ctx.temp, folder);
        return make_error("创建恢复只读副本目录失败：" + held.message());
    }
    Result<RecoveryCandidate> outcome = fn(folder);
    // Runs after fn has returned, so the files it opened through local handles are closed by now.
    const Status removal = remove_tree(*ctx.temp, folder);
    return note_preview_copy_cleanup_failure(std::move(outcome), removal, folder);
}

// Steps shared by both checks once the copies exist: read, count, measure and hash the copy.
Result<RecoveryCandidate> read_private_copy(const RecoveryContext& ctx, const fs::path& copy) {
    // The reader takes the command limit itself, so an oversized backup fails here before any
    // hashing is done.
    auto commands = store::read_backup_database(copy, kMaxRecoveryCommands);
    if (!commands) return commands.error();
    RecoveryCandidate c;
    c.count = commands->size();
    // Size and hash describe the main database copy alone; side files do not enter into either.
    // commit_recovery later compares both values with a fresh check.
    auto info = ctx.temp->entry(copy);
    if (!info) return info.error();
    c.size_bytes = info->size;
    auto sha = sha256_file_hex(*ctx.temp, copy);
    if (!sha) return sha.error();
    c.sha256 = std::move(*sha);
    // path is still empty here. Both callers set it to the original file, since the copy is about
    // to be removed.
    return c;
}

}  // namespace

// Gives an empty optional for a missing file, the size for a regular file, and an error for
// anything else. A missing file is therefore an ok Result, and callers test twice: first for the
// error, then for the empty optional.
Result<std::optional<std::uint64_t>> probe_candidate_file(FileLayer& files, const fs::path& path,
                                                          std::string_view label) {
    auto info = files.entry(path);
    if (!info) return make_error("检查恢复候选 " + std::string(label) + " 失败：" + info.message());
    switch (info->kind) {
        case platform::EntryKind::missing:
            return std::optional<std::uint64_t>{};
        case platform::EntryKind::link:
            return make_error("恢复候选的 " + std::string(label) + " 是重解析点，不能安全审核");
        case platform::EntryKind::file:
            return std::optional<std::uint64_t>{info->size};
        case platform::EntryKind::directory:
        case platform::EntryKind::other:
            break;
    }
    return make_error("恢复候选的 " + std::string(label) + " 不是普通文件，不能安全审核");
}

// Accepts a database only if its side files hold nothing that the main file lacks. Missing side
// files pass. commit_recovery calls this again once it holds the backup open.
Status check_candidate_sidecars(FileLayer& files, const fs::path& db_path) {
    for (const SidecarKind& s : kCandidateSidecars) {
        auto size = probe_candidate_file(files, with_suffix(db_path, s.suffix), s.label);
        if (!size) return size.error();
        if (!*size) continue;
        // The SHM file is an index over the WAL that SQLite can rebuild, so it carries no data of
        // its own and only its size is limited.
        if (s.suffix == "-shm") {
            if (**size > kMaxSidecarBytes) return make_error("恢复候选的 SHM 超出安全容量，请先导出完整 SQLite 备份");
            continue;
        }
        // A WAL of 32 bytes passes and one of 33 is refused; a rollback journal passes only when
        // it is empty.
        const bool unfinished = s.suffix == "-wal" ? **size > kWalHeaderBytes : **size > 0;
        if (unfinished)
            return make_error("恢复候选存在未独立化的 " + std::string(s.label) +
                              " 文件；请先由原程序正确关闭或导出完整 SQLite 备份，再选择单文件备份。源文件保持不变");
    }
    return {};
}

// Copies until end of file, then syncs and closes the target. On failure the partly written target
// stays behind, and the caller has to remove it.
Status copy_stream_bounded(ReadFile& in, platform::WriteFile& out, std::uint64_t limit) {
    std::vector<char> buffer(kCopyBlock);
    std::uint64_t total = 0;
    for (;;) {
        auto n = in.read(buffer.data(), buffer.size());
        if (!n) return n.error();
        if (*n == 0) break;
        // Matters when the limit is UINT64_MAX, as for the current database: the comparison below
        // can then never be true.
        if (__builtin_add_overflow(total, static_cast<std::uint64_t>(*n), &total))
            return make_error("候选文件大小计算溢出");
        // Tested before the write, so the target never grows past the limit even if the source
        // keeps growing.
        if (total > limit)
            return make_error("复制期间恢复候选文件超过 " + std::to_string(limit) + " 字节安全上限");
        MURVALE_TRY(out.write(std::string_view(buffer.data(), *n)));
    }
    MURVALE_TRY(out.sync());
    return out.close();
}

Status copy_candidate_bounded(FileLayer& from_files, const fs::path& source, FileLayer& to_files,
                              const fs::path& target, std::uint64_t limit) {
    auto in = from_files.open_read(source, platform::ReadShare::shared);
    if (!in) return in.error();
    // An ok result with a null handle stands for a file that does not exist.
    if (!*in) return make_error(platform::error_text(ENOENT));
    auto size = (*in)->size();
    if (!size) return size.error();
    // An early refusal that saves creating the target. copy_stream_bounded counts again, because
    // the file may grow after this size was read.
    if (*size > limit)
        return make_error("恢复候选文件超过 " + std::to_string(limit) + " 字节安全上限；请先导出更小的独立备份");
    auto out = to_files.create_new(target);
    if (!out) return out.error();
    Status st = copy_stream_bounded(**in, **out, limit);
    // The writer is closed before the removal below, since some systems refuse to delete a file
    // that is still open.
    out->reset();
    if (st.ok()) return {};
    // Reached only after create_new succeeded, so the file removed here is the one this call made.
    auto removed = to_files.remove_file(target);
    if (!removed)
        return make_error("复制候选失败：" + st.message() + "；清理未完成的私有副本失败：" + removed.message());
    return st;
}

// Returns the volume's root along with its free bytes, so that check_restore_space can tell
// whether two folders share one disk. If either cannot be determined the result is an error, and
// nothing is written on a guess.
Result<VolumeSpace> query_volume_free_space(FileLayer& files, const fs::path& path) {
    auto root = files.volume_root(path);
    if (!root) return make_error("无法判定恢复磁盘所在卷，未开始写入：" + root.message());
    if (root->empty()) return make_error("恢复磁盘卷根路径不完整，未开始写入");
    auto free = files.free_bytes(path);
    if (!free) return make_error("无法查询恢复磁盘可用容量，拒绝危险写入：" + free.message());
    return VolumeSpace{std::move(*root), *free};
}

// Joins two results: a clean removal passes the outcome through, a failed one turns even a good
// outcome into an error, and if both failed both messages are kept. The folder is named because a
// private copy of the user's data may still lie there.
Result<RecoveryCandidate> note_preview_copy_cleanup_failure(Result<RecoveryCandidate> outcome, const Status& removal,
                                                            const fs::path& folder) {
    if (removal.ok()) return outcome;
    if (outcome.ok())
        return make_error("清理恢复只读副本失败；私有副本可能残留于 " + folder.string() + "：" + removal.message());
    return make_error(outcome.message() + "；清理恢复只读副本也失败，私有副本可能残留于 " + folder.string() + "：" +
                      removal.message());
}

// Works in three stages: probe the backup and its side files, compare sizes with the limits and
// the free space before anything is created, then copy, check again and read the copy. Errors from
// the second and third stages carry the common prefix; those from the first are returned as they
// are.
Result<RecoveryCandidate> check_recovery_candidate(const RecoveryContext& ctx, const fs::path& path) {
    FileLayer& files = *ctx.files;
    auto first = probe_candidate_file(files, path, "主数据库");
    if (!first) return first.error();
    if (!*first) return make_error("恢复候选不是可读取的数据库文件");
    MURVALE_TRY(check_candidate_sidecars(files, path));

    const std::string_view prefix = "恢复候选不可用：";
    // Asked again because the file may have changed or gone since the first probe; the size used
    // for the space calculation comes from this one.
    auto main_size = probe_candidate_file(files, path, "主数据库");
    if (!main_size) return prefixed(prefix, main_size.error());
    if (!*main_size) return make_error(std::string(prefix) + "只读预览候选文件不存在，未创建临时文件");
    if (**main_size > kMaxCandidateBytes)
        return make_error(std::string(prefix) + "恢复候选超过 " + std::to_string(kMaxCandidateBytes) +
                          " 字节预览上限，未创建副本");

    std::uint64_t sidecar_total = 0;
    for (const SidecarKind& s : kCandidateSidecars) {
        auto size = probe_candidate_file(files, with_suffix(path, s.suffix), s.label);
        if (!size) return prefixed(prefix, size.error());
        if (!*size) continue;
        // Applies to all three kinds. The earlier check sets an upper size only for the SHM file.
        if (**size > kMaxSidecarBytes)
            return make_error(std::string(prefix) + "恢复候选的 " + std::string(s.label) + " 附属文件超过安全容量");
        if (__builtin_add_overflow(sidecar_total, **size, &sidecar_total))
            return make_error(std::string(prefix) + "恢复附属文件体积溢出");
    }

    auto space = query_volume_free_space(*ctx.temp, ctx.temp_dir);
    if (!space) return prefixed(prefix, space.error());
    std::uint64_t need = 0;
    // A 1000-byte database with a 32-byte WAL needs 1032 bytes plus kSpaceMargin. Each addition is
    // checked, since a wrapped sum would look like a small need.
    if (__builtin_add_overflow(**main_size, sidecar_total, &need) || __builtin_add_overflow(need, kSpaceMargin, &need))
        return make_error(std::string(prefix) + "恢复只读预览临时空间计算溢出");
    if (space->free_bytes < need)
        return make_error(std::string(prefix) + "只读校验前 TEMP 临时盘容量不足：可用 " +
                          std::to_string(space->free_bytes) + " 字节，完整私有副本至少需 " + std::to_string(need) +
                          " 字节；未创建任何预览副本");

    auto outcome = in_private_folder(ctx, [&](const fs::path& folder) -> Result<RecoveryCandidate> {
        // Keeps the original file name, so that the copied side files still belong to the copied
        // database by name.
        const fs::path copy = folder / path.filename();
        if (auto st = copy_candidate_bounded(files, path, *ctx.temp, copy, kMaxCandidateBytes); !st.ok())
            return make_error("复制恢复候选用于只读校验失败：" + st.message());
        for (const SidecarKind& s : kCandidateSidecars) {
            const fs::path source = with_suffix(path, s.suffix);
            auto size = probe_candidate_file(files, source, s.label);
            if (!size) return size.error();
            if (!*size) continue;
            if (auto st = copy_candidate_bounded(files, source, *ctx.temp, with_suffix(copy, s.suffix),
                                                 kMaxSidecarBytes);
                !st.ok())
                return make_error("恢复候选附属文件超过安全容量或复制失败：" + st.message());
        }
        // A side file that grew frames while it was copied is caught on either side.
        MURVALE_TRY(check_candidate_sidecars(*ctx.temp, copy));
        MURVALE_TRY(check_candidate_sidecars(files, path));
        return read_private_copy(ctx, copy);
    });
    if (!outcome) return prefixed(prefix, outcome.error());
    // The caller knows the backup by its original place; the private copy no longer exists.
    outcome->path = path;
    return outcome;
}

Result<RecoveryCandidate> check_recovery_candidate(const fs::path& path) {
    return check_recovery_candidate(system_recovery_context(), path);
}

// Reads the library in use through a private copy. Unlike a candidate it may have frames in its
// WAL: these are copied along and not refused. There is also no size limit and no comparison with
// the free space beforehand.
Result<RecoveryCandidate> verify_current_database(const RecoveryContext& ctx, const fs::path& db_path) {
    FileLayer& files = *ctx.files;
    const std::string_view prefix = "恢复候选不可用：";
    auto outcome = in_private_folder(ctx, [&](const fs::path& folder) -> Result<RecoveryCandidate> {
        const fs::path copy = folder / db_path.filename();
        // The library itself must be a plain file here; a link is not followed into someone else's file.
        auto info = files.entry(db_path);
        if (!info) return make_error("复制当前数据库只读副本失败：" + info.message());
        if (info->kind == platform::EntryKind::missing)
            return make_error("复制当前数据库只读副本失败：" + platform::error_text(ENOENT));
        if (info->kind != platform::EntryKind::file) return make_error("复制当前数据库只读副本失败：不是普通文件");
        // With UINT64_MAX as the limit neither size comparison in the copy can refuse the file.
        if (auto st = copy_candidate_bounded(files, db_path, *ctx.temp, copy, UINT64_MAX); !st.ok())
            return make_error("复制当前数据库只读副本失败：" + st.message());
        // Committed changes may still be only in the WAL, so the main file alone could give an
        // older state.
        for (const SidecarKind& s : kCandidateSidecars) {
            const fs::path source = with_suffix(db_path, s.suffix);
            auto side = files.entry(source);
            if (!side) return make_error("复制当前数据库 sidecar 用于只读校验失败：" + side.message());
            // Anything but a regular file, a missing one included, is passed over here, where the
            // candidate check would refuse a link or folder.
            if (side->kind != platform::EntryKind::file) continue;
            if (auto st = copy_candidate_bounded(files, source, *ctx.temp, with_suffix(copy, s.suffix), UINT64_MAX);
                !st.ok())
                return make_error("复制当前数据库 sidecar 用于只读校验失败：" + st.message());
        }
        return read_private_copy(ctx, copy);
    });
    if (!outcome) return prefixed(prefix, outcome.error());
    outcome->path = db_path;
    return outcome;
}

void run_recovery_check_job(const RecoveryContext& ctx, const fs::path& path,
                            ReplySender<Result<RecoveryCandidate>> reply) {
    Result<RecoveryCandidate> result = make_error("备份检查意外结束，请重新选择备份。");
    // Exceptions are turned into an error result so that the send below is still reached and the
    // receiver is not left waiting.
    try {
        result = check_recovery_candidate(ctx, path);
    } catch (...) {
        result = make_error("备份检查意外结束，请重新选择备份。");
    }
    reply.send(std::move(result));
}

void run_recovery_check_job(const fs::path& path, ReplySender<Result<RecoveryCandidate>> reply) {
    run_recovery_check_job(system_recovery_context(), path, std::move(reply));
}

}  // namespace murvale::runtime::recovery
