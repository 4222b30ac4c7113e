#pragma once
// An in-memory file system for tests that keeps apart what is merely done and what has reached
// the disk. A file's bytes become durable when the file is synced; a folder's entries (files
// created, renamed or removed in it) when the folder is synced. `durable_copy` is what a power
// loss at this moment would leave, `current_copy` what a killed process leaves. `lose_power_after`
// stops the world after a number of changes: from then on every operation fails, as the machine
// is off.

#include "murvale/platform/file_layer.h"

#include <functional>
#include <map>
#include <optional>

namespace murvale::platform {

enum class FakeOp {
    entry, target, open_read, read, create, write, sync, close,
    remove_file, remove_dir, rename_no_replace, rename_replace, make_dir, sync_dir, list_dir,
    volume_root, free_bytes,
};

// Whether the operation changes something that a power loss could undo.
bool is_mutation(FakeOp op);
const char* fake_op_name(FakeOp op);

struct FakeCall {
    FakeOp op;
    fs::path path;
    fs::path to;  // renames
};

class FakeFileLayer final : public FileLayer {
public:
    FakeFileLayer();
    ~FakeFileLayer() override;
    FakeFileLayer(const FakeFileLayer&) = delete;
    FakeFileLayer& operator=(const FakeFileLayer&) = delete;

    // ---- Setting up: durable at once, parents made as needed, not counted ----
    void put_file(const fs::path& path, std::string bytes);
    void put_dir(const fs::path& path);
    void put_link(const fs::path& path, const fs::path& target);

    // ---- Looking at the current state: not counted, works after a power loss ----
    std::optional<std::string> file_bytes(const fs::path& path) const;  // follows links
    EntryKind kind_of(const fs::path& path) const;                        // the entry itself
    std::optional<unsigned> dir_mode(const fs::path& path) const;
    // Every entry below `dir`, as full paths, in sorted order; folders end with '/'.
    std::vector<std::string> tree(const fs::path& dir) const;

    // ---- Power ----
    // The next `changes` mutations succeed; the one after that and everything later fails (EIO).
    void lose_power_after(std::size_t changes);
    bool power_lost() const { return power_lost_; }
    std::size_t mutation_count() const { return mutations_; }
    // What a power loss now would leave on disk, as a fresh layer with full power.
    std::unique_ptr<FakeFileLayer> durable_copy() const;
    // What a killed process leaves: every change made so far, as a fresh layer with full power.
    std::unique_ptr<FakeFileLayer> current_copy() const;

    // ---- Faults and observation ----
    // Called before each operation; a non-zero errno fails it.
    void set_fault(std::function<int(const FakeCall&)> rule) { fault_ = std::move(rule); }
    // Called after each operation that succeeded.
    void set_observer(std::function<void(const FakeCall&)> observer) { observer_ = std::move(observer); }
    // Every mutation that succeeded, in order.
    const std::vector<FakeCall>& mutations() const { return log_; }

    // Paths under `root` (the longest matching root wins) are on a volume with `free` bytes.
    // Without any, everything is on "/" with 1 TiB free.
    void set_volume(const fs::path& root, std::uint64_t free);

    // ---- FileLayer ----
    Result<EntryInfo> entry(const fs::path& path) override;
    Result<EntryInfo> target(const fs::path& path) override;
    Result<std::unique_ptr<ReadFile>> open_read(const fs::path& path, ReadShare share) override;
    Result<std::unique_ptr<WriteFile>> create_new(const fs::path& path) override;
    Result<bool> remove_file(const fs::path& path) override;
    Result<bool> remove_dir(const fs::path& path) override;
    Status rename_no_replace(const fs::path& from, const fs::path& to) override;
    Status rename_replace(const fs::path& from, const fs::path& to) override;
    Status make_dir(const fs::path& path, unsigned mode) override;
    Status sync_dir(const fs::path& path) override;
    Result<std::vector<std::string>> list_dir(const fs::path& path) override;
    Result<fs::path> volume_root(const fs::path& path) override;
    Result<std::uint64_t> free_bytes(const fs::path& path) override;

    struct Node;
    // Used by the open files; counts and checks one operation.
    Status begin(FakeOp op, const fs::path& path, const fs::path& to = {});
    void done(FakeOp op, const fs::path& path, const fs::path& to = {});

private:
    struct Found;
    Result<Found> find(const fs::path& path, bool follow_last) const;
    Status rename(const fs::path& from, const fs::path& to, bool replace);

    std::shared_ptr<Node> root_;
    std::map<fs::path, std::uint64_t> volumes_;
    std::function<int(const FakeCall&)> fault_;
    std::function<void(const FakeCall&)> observer_;
    std::vector<FakeCall> log_;
    std::optional<std::size_t> changes_left_;
    std::size_t mutations_ = 0;
    bool power_lost_ = false;
};

}  // namespace murvale::platform
