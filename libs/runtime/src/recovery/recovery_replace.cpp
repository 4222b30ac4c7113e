// The only code that replaces murvale.db. Every change is ordered so that a stop at any moment
// leaves what resolve_interrupted_recovery needs to finish the restore or put the old library
// back: the old files are copied into the incident folder before anything is touched, the journal
// names the stage before each destructive step, every rename is flushed into its folder, and the
// final rename never replaces a file.

#include "recovery_internal.h"

#include "murvale/core/json.h"
#include "murvale/platform/fs.h"

#include <cerrno>
#include <vector>

namespace murvale::runtime::recovery {

namespace {

struct PreservedFile {
    std::string name;
    std::string sha256;
    std::uint64_t size_bytes = 0;
};

Result<std::string> manifest_bytes(const RecoveryCandidate& candidate, const std::vector<PreservedFile>& preserved) {
    auto entry = incident_path_entry_value(candidate.path, candidate.count, candidate.size_bytes, candidate.sha256);
    if (!entry) return entry.error();
    json::Json list = json::Json::array();
    for (const PreservedFile& p : preserved) list.push_back(incident_name_entry_value(p.name, p.size_bytes, p.sha256));
    json::Json manifest = json::Json::object();
    manifest["candidate"] = std::move(*entry);
    manifest["format"] = "murvale-recovery-incident";
    manifest["preserved"] = std::move(list);
    manifest["version"] = 1;
    return json::write(manifest, json::WriteOptions{true, false});
}

// Puts the old library back through the journal, which says "live-displaced" by now.
std::string roll_back(const RecoveryContext& ctx, const fs::path& data_dir) {
    auto resolved = resolve_interrupted_recovery(ctx, data_dir);
    if (resolved.ok()) return "原数据库已回退";
    return "自动回退失败：" + resolved.message();
}

}  // namespace

Result<RecoveryOutcome> run_staged_replacement(const RecoveryContext& ctx, const ReplacementWorkingSet& work) {
    FileLayer& files = *ctx.files;
    const RecoveryCandidate& candidate = work.candidate;

    // The backup, read only through the locked handle, into the staging file.
    {
        auto out = files.create_new(work.staging);
        if (!out) return out.error();
        Status st = copy_stream_bounded(*work.backup, **out, kMaxCandidateBytes);
        out->reset();
        if (!st.ok()) {
            auto removed = files.remove_file(work.staging);
            if (!removed)
                return make_error("复制候选失败：" + st.message() + "；清理未完成的私有副本失败：" + removed.message());
            return st.error();
        }
        MURVALE_TRY(files.sync_dir(work.data_dir));
    }
    report_step(ctx, "staging-copied");

    // The copy is what the user confirmed.
    auto staged = check_recovery_candidate(ctx, work.staging);
    if (!staged) return staged.error();
    if (staged->sha256 != candidate.sha256 || staged->count != candidate.count)
        return make_error("恢复候选复制后校验不一致，未修改当前数据库");
    report_step(ctx, "staging-checked");

    // Keep every library file that is there. Only "not found" means a file is absent: a
    // failure to look could otherwise skip a library that a later step then displaces or deletes.
    std::vector<PreservedFile> preserved;
    bool library_absent = false;
    std::vector<std::string_view> names = {kLibraryName};
    names.insert(names.end(), kLibrarySidecars.begin(), kLibrarySidecars.end());
    for (std::string_view name : names) {
        const std::string label(name);
        const fs::path source = work.data_dir / name;
        auto info = files.entry(source);
        if (!info) return make_error("保留 " + label + " 失败，未修改当前数据库：" + info.message());
        if (info->kind == platform::EntryKind::missing) {
            if (name == kLibraryName) library_absent = true;
            continue;
        }
        if (info->kind != platform::EntryKind::file)
            return make_error("保留 " + label + " 失败，未修改当前数据库：不是普通文件，拒绝跟随");
        const fs::path copy = work.incident_partial / name;
        if (auto st = copy_preserved_file(files, source, copy); !st.ok())
            return make_error("保留 " + label + " 失败，未修改当前数据库：" + st.message());
        auto copied = files.entry(copy);
        if (!copied) return copied.error();
        auto sha = sha256_file_hex(files, copy);
        if (!sha) return sha.error();
        preserved.push_back(PreservedFile{label, std::move(*sha), copied->size});
    }
    report_step(ctx, "library-preserved");

    // The manifest, and the folder's entries on disk before the folder gets its final name.
    auto manifest = manifest_bytes(candidate, preserved);
    if (!manifest) return manifest.error();
    MURVALE_TRY(write_new_file_synced(files, work.incident_partial / kManifestName, *manifest));
    MURVALE_TRY(files.sync_dir(work.incident_partial));
    report_step(ctx, "manifest-written");

    if (auto st = rename_durably(files, work.incident_partial, work.incident_final); !st.ok())
        return make_error("完成现场保全失败：" + st.message());
    report_step(ctx, "incident-completed");

    // From here on the journal tells the next start what to do.
    RecoveryJournal journal;
    journal.record.stage = std::string(kStagePrepared);
    journal.record.incident_dir = work.incident_final;
    journal.record.staging = work.staging;
    journal.record.displaced = work.displaced;
    journal.record.expected_count = candidate.count;
    journal.record.expected_sha256 = candidate.sha256;
    journal.library_absent = library_absent;
    MURVALE_TRY(write_recovery_journal(ctx, work.data_dir, journal));
    report_step(ctx, "journal-prepared");

    journal.record.stage = std::string(kStageSidecarsRemoved);
    MURVALE_TRY(write_recovery_journal(ctx, work.data_dir, journal));
    report_step(ctx, "journal-sidecars-removed");
    for (std::string_view name : kLibrarySidecars) MURVALE_TRY(remove_file_if_exists(files, work.data_dir / name));
    report_step(ctx, "sidecars-removed");

    // The old library aside; what is here must be what the preservation found.
    {
        auto info = files.entry(work.database);
        if (!info) return make_error("暂存原数据库失败，保留现场：" + info.message());
        if (info->kind != platform::EntryKind::missing) {
            if (library_absent) return make_error("暂存原数据库失败，保留现场：恢复期间出现了未保全的 murvale.db");
            if (auto st = rename_durably(files, work.database, work.displaced); !st.ok())
                return make_error("暂存原数据库失败，保留现场：" + st.message());
            report_step(ctx, "library-displaced");
        } else if (!library_absent) {
            return make_error("暂存原数据库失败，保留现场：" + platform::error_text(ENOENT));
        }
    }
    journal.record.stage = std::string(kStageLiveDisplaced);
    MURVALE_TRY(write_recovery_journal(ctx, work.data_dir, journal));
    report_step(ctx, "journal-live-displaced");

    // Never over a file: whatever is at murvale.db now was not checked and may not be kept.
    if (auto st = rename_durably(files, work.staging, work.database); !st.ok()) {
        const std::string rollback = roll_back(ctx, work.data_dir);
        return make_error("启用恢复数据库失败；" + rollback + "：" + st.message());
    }
    report_step(ctx, "backup-in-place");

    // Checked once more where it now lies; any failure puts the old library back at once.
    auto placed = check_recovery_candidate(ctx, work.database);
    if (!placed) {
        MURVALE_TRY(remove_file_if_exists(files, work.database));
        const std::string rollback = roll_back(ctx, work.data_dir);
        return make_error("恢复后核验失败；" + rollback + "：" + placed.message());
    }
    if (placed->sha256 != candidate.sha256 || placed->count != candidate.count) {
        MURVALE_TRY(remove_file_if_exists(files, work.database));
        const std::string rollback = roll_back(ctx, work.data_dir);
        return make_error("恢复后数据库与已审核候选不一致；" + rollback);
    }
    report_step(ctx, "backup-verified");

    journal.record.stage = std::string(kStageVerified);
    MURVALE_TRY(write_recovery_journal(ctx, work.data_dir, journal));
    report_step(ctx, "journal-verified");

    MURVALE_TRY(remove_file_if_exists(files, work.displaced));
    report_step(ctx, "displaced-removed");
    MURVALE_TRY(remove_file_if_exists(files, work.data_dir / kJournalName));
    report_step(ctx, "journal-removed");

    report_step(ctx, "restore-finished");
    return RecoveryOutcome{work.incident_final, work.database, placed->count};
}

}  // namespace murvale::runtime::recovery
