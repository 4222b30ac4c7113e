/*
 * Supplies what the recovery steps share: unique numbers and the names built from them, the
 * journal that records how far a restore has come, and file operations that sync what they change.
 * write_recovery_journal is built from these helpers: a synced new file, a replacing rename, then
 * a synced folder. Functions that create a file try to remove it again when writing fails, so a
 * caller does not mistake half a file for a whole one. The one piece of shared state is the atomic
 * counter behind next_recovery_number.
 */
#include "recovery_internal.h"

#include "murvale/core/json.h"
#include "murvale/platform/clock.h"
#include "murvale/platform/fs.h"
#include "murvale/platform/known_folders.h"

#include <sodium.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace murvale::runtime::recovery {

namespace {

constexpr std::size_t kSmallBlock = 8192;
constexpr std::size_t kHashBlock = 65536;

std::atomic<std::uint64_t> g_recovery_counter{0};

Error missing_error() { return make_error(platform::error_text(ENOENT)); }

fs::path parent_or_dot(const fs::path& p) {
    // A bare name such as "a.db" has an empty parent path; "." gives sync_dir a folder it can
    // open.
    fs::path parent = p.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

RecoveryContext system_recovery_context() {
    RecoveryContext ctx;
    // Both pointers name the same layer here, but the recovery code keeps data and temporary files
    // apart so that a context can give them different ones.
    ctx.files = &platform::system_file_layer();
    ctx.temp = &platform::system_file_layer();
    ctx.temp_dir = platform::temp_dir();
    return ctx;
}

void report_step(const RecoveryContext& ctx, std::string_view step) {
    if (ctx.on_step) ctx.on_step(step);
}

// ---- Numbers and names -----------------------------------------------------------------------

RecoveryNumber next_recovery_number() {
    // Relaxed order is enough: only the counter's own value matters, and no other data is
    // published through it.
    const std::uint64_t counter = g_recovery_counter.fetch_add(1, std::memory_order_relaxed);
    // Time 5 and counter 7 give 5000007. Calls within the same nanosecond still differ through the
    // counter, whose part repeats only after a million calls. Present-day times give about 25
    // digits, so the type must be wider than 64 bits.
    return static_cast<RecoveryNumber>(platform::unix_time_nanos()) * 1000000u + counter % 1000000u;
}

std::string recovery_number_text(RecoveryNumber n) {
    std::string digits;
    // The body runs before the test so that 0 gives "0" and not an empty text. Digits arrive from
    // the right: 120 grows as "0", "20", "120".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return digits;
}

fs::path staging_path(const fs::path& data_dir, std::string_view number) {
    return data_dir / ("murvale.recovery-" + std::string(number) + ".db");
}
fs::path displaced_path(const fs::path& data_dir, std::string_view number) {
    return data_dir / ("murvale.displaced-" + std::string(number) + ".db");
}
fs::path incident_path(const fs::path& data_dir, std::string_view number) {
    return data_dir / kRecoveryFolder / ("incident-" + std::string(number));
}
fs::path incident_partial_path(const fs::path& data_dir, std::string_view number) {
    return data_dir / kRecoveryFolder / ("incident-" + std::string(number) + ".partial");
}
fs::path sidecar_restore_temp_path(const fs::path& data_dir, std::string_view name, std::string_view number) {
    return data_dir / (std::string(name) + ".recovery-" + std::string(number) + ".partial");
}

// ---- Journal ----------------------------------------------------------------------------------

Result<std::string> serialize_recovery_journal(const RecoveryJournal& journal) {
    auto v = journal_value(journal.record);
    if (!v) return v.error();
    // Written only when true; parse_recovery_journal takes a missing key as false, so both
    // directions agree.
    if (journal.library_absent) (*v)["library_absent"] = true;
    return json::write(*v, json::WriteOptions{true, false});
}

Result<RecoveryJournal> parse_recovery_journal(std::string_view bytes) {
    // The bytes are parsed twice: read_journal yields the common record, and the second pass below
    // is only for library_absent.
    auto record = read_journal(bytes);
    if (!record) return record.error();
    static const json::RecordSpec spec{
        "struct Journal",
        {"stage", "incident_dir", "staging", "displaced", "expected_count", "expected_sha256", "library_absent"},
        json::UnknownKeys::skip,
        json::ArrayForm::refuse};
    auto root = json::parse_strict(bytes);
    if (!root) return root.error();
    auto opened = json::Record::open(*root, spec);
    if (!opened) return opened.error();
    auto absent = opened->opt_boolean("library_absent");
    if (!absent) return absent.error();
    return RecoveryJournal{std::move(*record), absent->value_or(false)};
}

// Replaces the journal so that a reader finds either the old record or the new one, never a
// half-written mix. An error from the last step can come after the new record is already in place.
Status write_recovery_journal(const RecoveryContext& ctx, const fs::path& data_dir, const RecoveryJournal& journal) {
    FileLayer& files = *ctx.files;
    const fs::path target = data_dir / kJournalName;
    const fs::path temp = data_dir / (std::string(kJournalName) + ".partial");
    // A temporary file left by an interrupted write would otherwise stand in the way of creating a
    // new one.
    MURVALE_TRY(remove_file_if_exists(files, temp));
    auto bytes = serialize_recovery_journal(journal);
    if (!bytes) return bytes.error();
    MURVALE_TRY(write_new_file_synced(files, temp, *bytes));
    if (auto st = files.rename_replace(temp, target); !st.ok())
        return make_error("原子更新恢复阶段记录失败：" + st.message());
    // The write-through half of the replacement: the new name must be on disk before any step
    // that the new stage allows.
    if (auto st = files.sync_dir(data_dir); !st.ok()) return make_error("原子更新恢复阶段记录失败：" + st.message());
    return {};
}

// ---- File helpers -------------------------------------------------------------------------------

Status remove_file_if_exists(FileLayer& files, const fs::path& path) {
    auto removed = files.remove_file(path);
    if (!removed) return removed.error();
    // The folder is synced only if a file really went, so that the deletion lasts through a crash;
    // a missing file counts as success.
    if (*removed) MURVALE_TRY(files.sync_dir(parent_or_dot(path)));
    return {};
}

namespace {

// Writes in pieces of at most `block` bytes, then flushes and closes.
Status write_synced(platform::WriteFile& out, std::string_view bytes) {
    while (!bytes.empty()) {
        // 20000 bytes go out as 8192, 8192 and 3616. Empty input writes nothing but is still
        // synced and closed.
        const std::size_t n = std::min(bytes.size(), kSmallBlock);
        MURVALE_TRY(out.write(bytes.substr(0, n)));
        bytes.remove_prefix(n);
    }
    MURVALE_TRY(out.sync());
    return out.close();
}

}  // namespace

Status write_new_file_synced(FileLayer& files, const fs::path& path, std::string_view bytes) {
    auto created = files.create_new(path);
    if (!created) return created.error();
    Status st = write_synced(**created, bytes);
    // Closes the file before it may have to be removed below.
    created->reset();
    if (st.ok()) return {};
    auto removed = files.remove_file(path);
    if (!removed)
        return make_error("写入或同步新恢复文件失败：" + st.message() + "；清理未完成的文件失败：" + removed.message());
    return st;
}

// Copies without a size limit and syncs the content, but leaves syncing the target's folder to the
// caller.
Status copy_preserved_file(FileLayer& files, const fs::path& source, const fs::path& target) {
    auto in = files.open_read(source, platform::ReadShare::shared);
    if (!in) return in.error();
    if (!*in) return missing_error();
    auto out = files.create_new(target);
    if (!out) return out.error();

    // Keeps the first failure of reading, writing, syncing or closing. Each later step runs only
    // while this is ok, so the original cause is what gets reported.
    Status st;
    std::vector<char> buffer(kSmallBlock);
    for (;;) {
        auto n = (*in)->read(buffer.data(), buffer.size());
        if (!n) {
            st = n.error();
            break;
        }
        if (*n == 0) break;
        if (st = (*out)->write(std::string_view(buffer.data(), *n)); !st.ok()) break;
    }
    if (st.ok()) st = (*out)->sync();
    if (st.ok()) st = (*out)->close();
    out->reset();
    if (st.ok()) return {};
    auto removed = files.remove_file(target);
    if (!removed)
        return make_error("复制或同步失败：" + st.message() + "；清理未完成的保全文件失败：" + removed.message());
    return st;
}

// Hashes block by block, so the file is never held in memory as a whole. The result is 64
// lowercase digits, which commit_recovery compares as plain text.
Result<std::string> sha256_file_hex(FileLayer& files, const fs::path& path) {
    auto in = files.open_read(path, platform::ReadShare::shared);
    if (!in) return in.error();
    if (!*in) return missing_error();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buffer(kHashBlock);
    for (;;) {
        auto n = (*in)->read(buffer.data(), buffer.size());
        if (!n) return n.error();
        if (*n == 0) break;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), *n);
    }
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (unsigned char b : digest) {
        // High half first: the byte 0xa7 becomes "a7".
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 0x0f]);
    }
    return hex;
}

// Returns ok only when the move is on disk. The target folder is synced first, so the new name is
// stored before the loss of the old one is forced out; a move within one folder needs a single
// sync.
Status rename_durably(FileLayer& files, const fs::path& from, const fs::path& to) {
    MURVALE_TRY(files.rename_no_replace(from, to));
    MURVALE_TRY(files.sync_dir(parent_or_dot(to)));
    if (parent_or_dot(from) != parent_or_dot(to)) MURVALE_TRY(files.sync_dir(parent_or_dot(from)));
    return {};
}

namespace {

Status remove_tree_inner(FileLayer& files, const fs::path& path, bool& removed_any) {
    auto info = files.entry(path);
    if (!info) return info.error();
    if (info->kind == platform::EntryKind::missing) return {};
    // Links are removed as entries and not entered, so nothing behind them is touched.
    if (info->kind != platform::EntryKind::directory) {
        auto r = files.remove_file(path);
        if (!r) return r.error();
        removed_any = removed_any || *r;
        return {};
    }
    // Children go before their folder, since a folder has to be empty to be removed. The first
    // error stops the walk and leaves the rest in place.
    auto names = files.list_dir(path);
    if (!names) return names.error();
    for (const std::string& name : *names) MURVALE_TRY(remove_tree_inner(files, path / name, removed_any));
    auto r = files.remove_dir(path);
    if (!r) return r.error();
    removed_any = removed_any || *r;
    return {};
}

}  // namespace

// removed is written only on success; after an error the caller's variable keeps its earlier
// value. A missing path is ok and gives false.
Status remove_tree(FileLayer& files, const fs::path& path, bool* removed) {
    bool removed_any = false;
    MURVALE_TRY(remove_tree_inner(files, path, removed_any));
    if (removed) *removed = removed_any;
    return {};
}

Status create_dir_tree(FileLayer& files, const fs::path& raw_path, unsigned mode) {
    fs::path path = raw_path.lexically_normal();
    // "a/b/" has no file name and is cut to "a/b". The root "/" has no relative part and is left
    // alone.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    auto info = files.target(path);
    if (!info) return info.error();
    if (info->kind == platform::EntryKind::directory) return {};
    if (info->kind != platform::EntryKind::missing) return make_error(platform::error_text(ENOTDIR));
    const fs::path parent = path.parent_path();
    // The root is its own parent, and the comparison with path ends the recursion there.
    if (!parent.empty() && parent != path) MURVALE_TRY(create_dir_tree(files, parent, mode));
    if (auto st = files.make_dir(path, mode); !st.ok()) {
        // Made by someone else meanwhile: fine when it is a folder now.
        auto again = files.target(path);
        if (again.ok() && again->kind == platform::EntryKind::directory) return {};
        return st;
    }
    // Every level made by the recursion passes through here, so each new folder's name is synced
    // in its parent before the next one down is created.
    return files.sync_dir(parent_or_dot(path));
}

}  // namespace murvale::runtime::recovery
