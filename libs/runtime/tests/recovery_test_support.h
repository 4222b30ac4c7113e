#pragma once
// Shared pieces of the recovery tests: private folders, library and backup fixtures made with the
// store itself, snapshots of a data directory, and the check that an interrupted restore ended in
// a state that loses nothing.

#include "murvale/platform/test_support.h"
#include "murvale/core/command_rules.h"
#include "murvale/core/json.h"
#include "murvale/platform/fake_file_layer.h"
#include "murvale/runtime/recovery.h"
#include "murvale/store/store.h"
#include "recovery/recovery_internal.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace murvale::runtime::recovery::test {

namespace fs = std::filesystem;

using platform::testing::TempDir;

inline std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 0x0f]);
    }
    return hex;
}

inline void exec_sql(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        ADD_FAILURE() << "SQL failed: " << (err ? err : "?") << "\n" << sql;
    }
    sqlite3_free(err);
}

inline void add_commands(store::Connection& conn, int count, const std::string& prefix) {
    for (int i = 0; i < count; ++i) {
        auto saved = store::save_command(conn, new_command(prefix + std::to_string(i), "标题 " + std::to_string(i),
                                                           "C:\\Apps\\" + prefix + std::to_string(i) + ".exe"));
        ASSERT_TRUE(saved.ok()) << saved.message();
    }
}

// A closed library (no side files) with `count` commands.
inline void make_library(const fs::path& path, int count, const std::string& prefix = "cmd") {
    auto conn = store::open_store(path);
    ASSERT_TRUE(conn.ok()) << conn.message();
    add_commands(*conn, count, prefix);
}

// The files of a library whose program stopped while it had it open: the main file, a -wal with
// committed frames and a -shm. Copied aside while the connection is still open.
struct LiveFiles {
    std::string db, wal, shm;
};

inline LiveFiles make_live_library(const fs::path& scratch, int count) {
    LiveFiles out;
    const fs::path path = scratch / "live.db";
    auto conn = store::open_store(path);
    if (!conn.ok()) {
        ADD_FAILURE() << conn.message();
        return out;
    }
    exec_sql(conn->handle(), "PRAGMA wal_autocheckpoint=0");
    add_commands(*conn, count, "live");
    out.db = read_bytes(path);
    out.wal = read_bytes(fs::path(path.string() + "-wal"));
    out.shm = read_bytes(fs::path(path.string() + "-shm"));
    return out;
}

inline void set_user_version(const fs::path& path, int version) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    exec_sql(db, "PRAGMA journal_mode=DELETE; PRAGMA user_version=" + std::to_string(version));
    sqlite3_close_v2(db);
}

inline std::uint64_t count_commands(const fs::path& db_path) {
    auto commands = store::read_backup_database(db_path, kMaxRecoveryCommands);
    return commands.ok() ? commands->size() : UINT64_MAX;
}

inline unsigned mode_of(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return static_cast<unsigned>(st.st_mode & 07777);
}

// A context on the real file system whose private copies go to a folder of the test's own.
struct RealContext {
    TempDir temp;
    RecoveryContext ctx;
    RealContext() {
        ctx.files = &platform::system_file_layer();
        ctx.temp = &platform::system_file_layer();
        ctx.temp_dir = temp.path();
    }
    bool temp_is_empty() const { return fs::is_empty(temp.path()); }
};

// The real file system without flushing: for private copies in TEMP, whose durability proves
// nothing in the stop matrices and whose fsyncs would only make them slow.
class UnflushedTemp final : public platform::ForwardingFileLayer {
public:
    UnflushedTemp() : ForwardingFileLayer(platform::system_file_layer()) {}
    Result<std::unique_ptr<platform::WriteFile>> create_new(const fs::path& path) override {
        auto file = inner().create_new(path);
        if (!file) return file.error();
        return std::unique_ptr<platform::WriteFile>(std::make_unique<Unflushed>(std::move(*file)));
    }

private:
    struct Unflushed final : platform::WriteFile {
        explicit Unflushed(std::unique_ptr<platform::WriteFile> f) : file(std::move(f)) {}
        Status write(std::string_view bytes) override { return file->write(bytes); }
        Status sync() override { return {}; }
        Status close() override { return file->close(); }
        std::unique_ptr<platform::WriteFile> file;
    };
};

// ---- Snapshots of a data directory ---------------------------------------------------------------

// Relative path → bytes; folders map to "<dir>".
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot_real(const fs::path& dir) {
    Snapshot out;
    if (!fs::exists(dir)) return out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), dir).string();
        if (it->is_directory()) out[rel] = "<dir>";
        else out[rel] = read_bytes(it->path());
    }
    return out;
}

inline Snapshot snapshot_fake(const platform::FakeFileLayer& fake, const fs::path& dir) {
    Snapshot out;
    const std::string prefix = dir.lexically_normal().string() + "/";
    for (const std::string& entry : fake.tree(dir)) {
        std::string rel = entry.substr(prefix.size());
        if (!rel.empty() && rel.back() == '/') {
            rel.pop_back();
            out[rel] = "<dir>";
        } else {
            out[rel] = fake.file_bytes(entry).value_or("<unreadable>");
        }
    }
    return out;
}

// The library files of a snapshot: murvale.db and its side files.
inline Snapshot library_files(const Snapshot& s) {
    Snapshot out;
    for (const char* name : {"murvale.db", "murvale.db-wal", "murvale.db-shm", "murvale.db-journal"})
        if (auto it = s.find(name); it != s.end()) out[name] = it->second;
    return out;
}

enum class Ending { old_library, new_library };

inline std::string describe(const Snapshot& s) {
    std::string out;
    for (const auto& [name, bytes] : s) out += "  " + name + " (" + std::to_string(bytes.size()) + " bytes)\n";
    return out;
}

// After the next start resolved: the library is either the old one (byte for byte, with its side
// files) or the restored backup alone; nothing of ours is left that a later start would trip over;
// every completed incident folder holds what its manifest lists, and a replaced library is in one.
inline testing::AssertionResult resolved_without_loss(const Snapshot& after, const Snapshot& old_library,
                                                      const std::string& backup_bytes, Ending* ending = nullptr) {
    const Snapshot lib = library_files(after);
    const Snapshot new_library = {{"murvale.db", backup_bytes}};
    Ending which;
    if (lib == old_library) which = Ending::old_library;
    else if (lib == new_library) which = Ending::new_library;
    else return testing::AssertionFailure() << "library is neither the old nor the restored one:\n" << describe(after);
    if (ending) *ending = which;

    bool old_in_incident = old_library.empty();
    for (const auto& [name, bytes] : after) {
        if (name == "recovery-operation.json") return testing::AssertionFailure() << "journal left behind";
        if (name.starts_with("murvale.displaced-")) return testing::AssertionFailure() << "displaced file left: " << name;
        if (name.find(".recovery-") != std::string::npos && name.ends_with(".partial"))
            return testing::AssertionFailure() << "side-file copy left: " << name;
        // A staging copy or an unfinished incident folder would pile up with every stopped attempt.
        if (name.starts_with("murvale.recovery-")) return testing::AssertionFailure() << "staging left: " << name;
        if (name.starts_with("recovery/incident-") && name.ends_with(".partial") && bytes == "<dir>")
            return testing::AssertionFailure() << "unfinished incident folder left: " << name;
        if (which == Ending::new_library && name == "recovery-operation.json.partial")
            return testing::AssertionFailure() << "journal copy left";
        // A completed incident folder: its manifest and copies agree.
        if (name.starts_with("recovery/incident-") && bytes == "<dir>" && !name.ends_with(".partial") &&
            name.find('/', std::string("recovery/").size()) == std::string::npos) {
            auto manifest = after.find(name + "/manifest.json");
            if (manifest == after.end()) return testing::AssertionFailure() << name << " has no manifest";
            auto parsed = json::parse_strict(manifest->second);
            if (!parsed.ok()) return testing::AssertionFailure() << "manifest: " << parsed.message();
            Snapshot kept;
            for (const auto& entry : (*parsed)["preserved"]) {
                const std::string file = entry["name"].get<std::string>();
                auto copy = after.find(name + "/" + file);
                if (copy == after.end()) return testing::AssertionFailure() << "missing preserved " << file;
                if (sha256_hex(copy->second) != entry["sha256"].get<std::string>() ||
                    copy->second.size() != entry["size_bytes"].get<std::uint64_t>())
                    return testing::AssertionFailure() << "preserved " << file << " differs from its manifest";
                kept[file] = copy->second;
            }
            if (kept == old_library) old_in_incident = true;
        }
    }
    if (which == Ending::new_library && !old_in_incident)
        return testing::AssertionFailure() << "the replaced library is in no incident folder:\n" << describe(after);
    return testing::AssertionSuccess();
}

// ---- The fake file layer ---------------------------------------------------------------------------

inline void put_snapshot(platform::FakeFileLayer& fake, const fs::path& dir, const Snapshot& files) {
    fake.put_dir(dir);
    for (const auto& [name, bytes] : files) {
        if (bytes == "<dir>") fake.put_dir(dir / name);
        else fake.put_file(dir / name, bytes);
    }
}

}  // namespace murvale::runtime::recovery::test
