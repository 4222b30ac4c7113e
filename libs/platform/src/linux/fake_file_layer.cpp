/*
 * Keeps a file tree in memory that can fail or lose power at a chosen operation. Nodes hold a
 * current and a durable state: writes and folder changes touch the current one, while file sync
 * and sync_dir copy it into the durable one, from which durable_copy rebuilds a tree. An operation
 * passes begin, which may refuse it, and on success reports to done, which logs mutations and
 * calls the observer. The set-up and inspection calls skip both. Open file handles refer back to
 * the layer, so it must outlive them.
 */
#include "murvale/platform/fake_file_layer.h"

#include "murvale/platform/fs.h"

#include <cerrno>
#include <functional>
#include <unordered_map>

namespace murvale::platform {

// A new file needs two syncs to survive a power loss: sync on the file for its data and sync_dir
// on its folder for its name. Create, write "abc" and sync alone leave no durable name; create,
// write and sync_dir alone leave an empty file.
struct FakeFileLayer::Node {
    enum class Type { file, dir, link } type = Type::file;
    std::string data;          // what a reader sees now
    std::string durable_data;  // what survives a power loss
    std::map<std::string, std::shared_ptr<Node>> entries;
    // Shares its child nodes with `entries`, so a removed or renamed child lives on here under its
    // old name until the folder is synced.
    std::map<std::string, std::shared_ptr<Node>> durable_entries;
    fs::path link_target;
    unsigned mode = 0755;
};

// Parent and name let a caller add, replace or erase the entry without a second walk. For the
// root, parent and node are both the root and the name is empty.
struct FakeFileLayer::Found {
    std::shared_ptr<Node> parent;  // the folder holding the last component
    fs::path parent_path;
    std::string name;
    std::shared_ptr<Node> node;  // null when the last component does not exist
};

namespace {

using Node = FakeFileLayer::Node;

Error errno_error(int err) { return make_error(error_text(err)); }

// Works on the text alone, before any link is looked at: "/a/../b" gives {"b"} even if a is a
// link, and "/a/./b/" gives {"a", "b"}.
std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path.lexically_normal().relative_path()) {
        const std::string s = part.string();
        if (!s.empty() && s != ".") parts.push_back(s);
    }
    return parts;
}

std::shared_ptr<Node> make_node(Node::Type type) {
    auto n = std::make_shared<Node>();
    n->type = type;
    return n;
}

class FakeReadFile final : public ReadFile {
public:
    FakeReadFile(FakeFileLayer& layer, std::shared_ptr<Node> node, fs::path path)
        : layer_(layer), node_(std::move(node)), path_(std::move(path)) {}

    Result<std::size_t> read(char* buffer, std::size_t size) override {
        MURVALE_TRY(layer_.begin(FakeOp::read, path_));
        const std::string& data = node_->data;
        std::size_t n = 0;
        // At or past the end the read succeeds with 0 bytes. With 10 bytes of data, offset 8 and
        // size 4, n is min(4, 2) = 2. The data is looked up on each call, so bytes appended after
        // opening are seen.
        if (offset_ < data.size()) {
            n = std::min(size, data.size() - offset_);
            data.copy(buffer, n, offset_);
            offset_ += n;
        }
        layer_.done(FakeOp::read, path_);
        return n;
    }
    Result<std::uint64_t> size() override {
        MURVALE_TRY(layer_.begin(FakeOp::read, path_));
        return static_cast<std::uint64_t>(node_->data.size());
    }
    Result<FileIdentity> identity() override {
        MURVALE_TRY(layer_.begin(FakeOp::read, path_));
        // The node's address serves as the file number. A rename moves the same node, so the
        // identity survives it, and info_of builds the same value for comparison with an entry.
        return FileIdentity{1, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node_.get()))};
    }

private:
    FakeFileLayer& layer_;
    std::shared_ptr<Node> node_;
    fs::path path_;
    std::size_t offset_ = 0;
};

class FakeWriteFile final : public WriteFile {
public:
    FakeWriteFile(FakeFileLayer& layer, std::shared_ptr<Node> node, fs::path path)
        : layer_(layer), node_(std::move(node)), path_(std::move(path)) {}

    Status write(std::string_view bytes) override {
        if (closed_) return errno_error(EBADF);
        MURVALE_TRY(layer_.begin(FakeOp::write, path_));
        // Bytes go to the end of the current data; durable_data keeps its old content until sync,
        // so a power loss in between drops them.
        node_->data.append(bytes);
        layer_.done(FakeOp::write, path_);
        return {};
    }
    Status sync() override {
        if (closed_) return errno_error(EBADF);
        MURVALE_TRY(layer_.begin(FakeOp::sync, path_));
        node_->durable_data = node_->data;
        layer_.done(FakeOp::sync, path_);
        return {};
    }
    Status close() override {
        if (closed_) return {};
        // Set before begin, so a close that fails still ends the handle: a second close succeeds
        // and a later write or sync gives EBADF.
        closed_ = true;
        MURVALE_TRY(layer_.begin(FakeOp::close, path_));
        layer_.done(FakeOp::close, path_);
        return {};
    }

private:
    FakeFileLayer& layer_;
    std::shared_ptr<Node> node_;
    fs::path path_;
    bool closed_ = false;
};

// A copy of the tree as a power loss would leave it (`durable`) or as a killed process leaves it.
std::shared_ptr<Node> clone_node(const std::shared_ptr<Node>& node, bool durable,
                                 std::unordered_map<const Node*, std::shared_ptr<Node>>& seen) {
    // A node can be reachable under two names, for instance after a rename where just the new
    // folder was synced. The map keeps it one node in the copy too, and filling it before the
    // children are visited lets a node met again further down find its copy.
    if (auto it = seen.find(node.get()); it != seen.end()) return it->second;
    auto copy = make_node(node->type);
    seen.emplace(node.get(), copy);
    copy->data = durable ? node->durable_data : node->data;
    // The copy starts with both states equal: whatever is in it at the start counts as already on
    // disk.
    copy->durable_data = copy->data;
    copy->link_target = node->link_target;
    copy->mode = node->mode;
    for (const auto& [name, child] : durable ? node->durable_entries : node->entries) {
        auto c = clone_node(child, durable, seen);
        copy->entries.emplace(name, c);
        copy->durable_entries.emplace(name, c);
    }
    return copy;
}

// Lists depth first in name order. Folders end in "/", while links appear by name like files and
// are not followed.
void collect_tree(const Node& dir, const std::string& prefix, std::vector<std::string>& out) {
    for (const auto& [name, child] : dir.entries) {
        const std::string path = prefix + "/" + name;
        if (child->type == Node::Type::dir) {
            out.push_back(path + "/");
            collect_tree(*child, path, out);
        } else {
            out.push_back(path);
        }
    }
}

}  // namespace

// Decides what begin counts towards a power loss and what done logs. Syncs are included, so power
// can be cut between a write and its sync; close is not.
bool is_mutation(FakeOp op) {
    switch (op) {
        case FakeOp::create:
        case FakeOp::write:
        case FakeOp::sync:
        case FakeOp::remove_file:
        case FakeOp::remove_dir:
        case FakeOp::rename_no_replace:
        case FakeOp::rename_replace:
        case FakeOp::make_dir:
        case FakeOp::sync_dir:
            return true;
        default:
            return false;
    }
}

const char* fake_op_name(FakeOp op) {
    switch (op) {
        case FakeOp::entry: return "entry";
        case FakeOp::target: return "target";
        case FakeOp::open_read: return "open_read";
        case FakeOp::read: return "read";
        case FakeOp::create: return "create";
        case FakeOp::write: return "write";
        case FakeOp::sync: return "sync";
        case FakeOp::close: return "close";
        case FakeOp::remove_file: return "remove_file";
        case FakeOp::remove_dir: return "remove_dir";
        case FakeOp::rename_no_replace: return "rename_no_replace";
        case FakeOp::rename_replace: return "rename_replace";
        case FakeOp::make_dir: return "make_dir";
        case FakeOp::sync_dir: return "sync_dir";
        case FakeOp::list_dir: return "list_dir";
        case FakeOp::volume_root: return "volume_root";
        case FakeOp::free_bytes: return "free_bytes";
    }
    return "?";
}

FakeFileLayer::FakeFileLayer() : root_(make_node(Node::Type::dir)) {}
FakeFileLayer::~FakeFileLayer() = default;

// Checks run in a fixed order: lost power, then the injected fault, then the change budget, so a
// call refused by a fault uses up no change. After lose_power_after(2) two mutations pass (2, 1,
// 0), the third finds 0 and sets power_lost_, and from then on reads fail with EIO as well.
Status FakeFileLayer::begin(FakeOp op, const fs::path& path, const fs::path& to) {
    if (power_lost_) return errno_error(EIO);
    if (fault_) {
        if (const int err = fault_(FakeCall{op, path, to}); err != 0) return errno_error(err);
    }
    if (is_mutation(op) && changes_left_) {
        if (*changes_left_ == 0) {
            power_lost_ = true;
            return errno_error(EIO);
        }
        // Spent before the operation is known to work: a create_new that ends in EEXIST still uses
        // one change, though done never logs it.
        --*changes_left_;
    }
    return {};
}

void FakeFileLayer::done(FakeOp op, const fs::path& path, const fs::path& to) {
    if (is_mutation(op)) {
        ++mutations_;
        log_.push_back(FakeCall{op, path, to});
    }
    // Called last. For a mutation the tree has already changed, so the observer can take a
    // durable_copy or current_copy of exactly this step.
    if (observer_) observer_(FakeCall{op, path, to});
}

// Counts from now, not from the start: 0 makes the next mutation the one that loses power.
void FakeFileLayer::lose_power_after(std::size_t changes) { changes_left_ = changes; }

// Walks from the root one name at a time. A missing last name is a success with a null node, so
// callers can create it; a missing earlier name is ENOENT. Without follow_last a link in last
// place is returned as itself; with it, a dangling link yields the parent and name of the place it
// points to.
Result<FakeFileLayer::Found> FakeFileLayer::find(const fs::path& path, bool follow_last) const {
    if (!path.is_absolute()) return errno_error(EINVAL);
    std::vector<std::string> rest = components(path);
    std::shared_ptr<Node> dir = root_;
    fs::path dir_path = "/";
    int links = 0;
    std::size_t i = 0;
    if (rest.empty()) return Found{root_, "/", "", root_};
    while (true) {
        const std::string& name = rest[i];
        const bool last = i + 1 == rest.size();
        std::shared_ptr<Node> child;
        if (auto it = dir->entries.find(name); it != dir->entries.end()) child = it->second;
        if (!child) {
            if (last) return Found{dir, dir_path, name, nullptr};
            return errno_error(ENOENT);
        }
        if (child->type == Node::Type::link && (!last || follow_last)) {
            // The count is kept across restarts of the walk, so links that point at each other end
            // in ELOOP at the 17th hop.
            if (++links > 16) return errno_error(ELOOP);
            // A relative target starts from the folder that holds the link. For /a/l pointing to
            // ../b, the path /a/l/x becomes /a/../b, hence {"b"}, and with the rest {"b", "x"}.
            // The walk then restarts at the root, since the target may contain links of its own.
            fs::path target = child->link_target.is_absolute() ? child->link_target : dir_path / child->link_target;
            std::vector<std::string> next = components(target);
            next.insert(next.end(), rest.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest.end());
            rest = std::move(next);
            dir = root_;
            dir_path = "/";
            i = 0;
            if (rest.empty()) return Found{root_, "/", "", root_};
            continue;
        }
        if (last) return Found{dir, dir_path, name, child};
        // Reached when more names follow, so a plain file in the middle of a path gives ENOTDIR
        // rather than ENOENT.
        if (child->type != Node::Type::dir) return errno_error(ENOTDIR);
        dir = child;
        dir_path /= name;
        ++i;
    }
}

// ---- Setting up --------------------------------------------------------------------------------

void FakeFileLayer::put_dir(const fs::path& path) {
    // Set-up writes both the current and the durable entries and skips begin and done, so it costs
    // no change and survives a power loss. Entries that already exist are kept.
    std::shared_ptr<Node> dir = root_;
    for (const std::string& name : components(path)) {
        auto& slot = dir->entries[name];
        if (!slot) slot = make_node(Node::Type::dir);
        // Also makes an existing folder's name durable if it had been created but not yet synced.
        dir->durable_entries[name] = slot;
        dir = slot;
    }
}

void FakeFileLayer::put_file(const fs::path& path, std::string bytes) {
    put_dir(path.parent_path());
    auto found = find(path.parent_path(), true);
    // A new node replaces whatever had this name; a handle opened earlier keeps the old node and
    // its data.
    auto node = make_node(Node::Type::file);
    node->data = bytes;
    node->durable_data = std::move(bytes);
    found->node->entries[path.filename().string()] = node;
    found->node->durable_entries[path.filename().string()] = node;
}

void FakeFileLayer::put_link(const fs::path& path, const fs::path& target) {
    put_dir(path.parent_path());
    auto found = find(path.parent_path(), true);
    auto node = make_node(Node::Type::link);
    // Stored as given and resolved on each walk, so the target may be missing now and be created
    // later.
    node->link_target = target;
    found->node->entries[path.filename().string()] = node;
    found->node->durable_entries[path.filename().string()] = node;
}

// Follows links and skips begin, so it still answers after power is lost. Missing paths, folders
// and failed walks all give nullopt.
std::optional<std::string> FakeFileLayer::file_bytes(const fs::path& path) const {
    auto found = find(path, true);
    if (!found.ok() || !found->node || found->node->type != Node::Type::file) return std::nullopt;
    return found->node->data;
}

EntryKind FakeFileLayer::kind_of(const fs::path& path) const {
    auto found = find(path, false);
    // Failed walks count as missing too, for example a path that runs through a plain file.
    if (!found.ok() || !found->node) return EntryKind::missing;
    switch (found->node->type) {
        case Node::Type::file: return EntryKind::file;
        case Node::Type::dir: return EntryKind::directory;
        case Node::Type::link: return EntryKind::link;
    }
    return EntryKind::other;
}

std::optional<unsigned> FakeFileLayer::dir_mode(const fs::path& path) const {
    auto found = find(path, false);
    if (!found.ok() || !found->node || found->node->type != Node::Type::dir) return std::nullopt;
    return found->node->mode;
}

std::vector<std::string> FakeFileLayer::tree(const fs::path& dir) const {
    std::vector<std::string> out;
    auto found = find(dir, true);
    if (!found.ok() || !found->node || found->node->type != Node::Type::dir) return out;
    // Names are shown under the path as asked for, even when it led through a link.
    std::string prefix = dir.lexically_normal().string();
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    // collect_tree puts "/" before each name, so keeping the root's own slash would give "//x"
    // instead of "/x".
    if (prefix == "/") prefix.clear();
    collect_tree(*found->node, prefix, out);
    return out;
}

// Just the tree and the volumes carry over; the fault, the observer, the log and the change budget
// do not. The nodes are new, so work on the copy leaves this tree alone.
std::unique_ptr<FakeFileLayer> FakeFileLayer::durable_copy() const {
    auto copy = std::make_unique<FakeFileLayer>();
    std::unordered_map<const Node*, std::shared_ptr<Node>> seen;
    copy->root_ = clone_node(root_, true, seen);
    copy->volumes_ = volumes_;
    return copy;
}

std::unique_ptr<FakeFileLayer> FakeFileLayer::current_copy() const {
    auto copy = std::make_unique<FakeFileLayer>();
    std::unordered_map<const Node*, std::shared_ptr<Node>> seen;
    // Takes the visible state, so data and names that were never synced are present in this copy.
    copy->root_ = clone_node(root_, false, seen);
    copy->volumes_ = volumes_;
    return copy;
}

// Normalised the same way as the paths in volume_of, which compares the two part by part.
void FakeFileLayer::set_volume(const fs::path& root, std::uint64_t free) { volumes_[root.lexically_normal()] = free; }

// ---- FileLayer -----------------------------------------------------------------------------------

namespace {

EntryInfo info_of(const Node& node) {
    EntryInfo info;
    switch (node.type) {
        case Node::Type::file:
            info.kind = EntryKind::file;
            // Size is filled in for files alone; folders and links keep the default.
            info.size = node.data.size();
            break;
        case Node::Type::dir: info.kind = EntryKind::directory; break;
        case Node::Type::link: info.kind = EntryKind::link; break;
    }
    info.identity = FileIdentity{1, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&node))};
    return info;
}

}  // namespace

Result<EntryInfo> FakeFileLayer::entry(const fs::path& path) {
    MURVALE_TRY(begin(FakeOp::entry, path));
    auto found = find(path, false);
    // Errors are told apart by their text, so this works only while find builds them from
    // error_text. A missing folder returns here without done; a missing last name goes on to it.
    if (!found.ok()) {
        // A missing folder on the way is "not found", like ENOENT/ENOTDIR.
        if (found.message() == error_text(ENOENT) || found.message() == error_text(ENOTDIR)) return EntryInfo{};
        return found.error();
    }
    done(FakeOp::entry, path);
    return found->node ? info_of(*found->node) : EntryInfo{};
}

Result<EntryInfo> FakeFileLayer::target(const fs::path& path) {
    MURVALE_TRY(begin(FakeOp::target, path));
    // Follows a link in last place, so a dangling link gives an empty EntryInfo here, while entry
    // reports the link itself.
    auto found = find(path, true);
    if (!found.ok()) {
        if (found.message() == error_text(ENOENT) || found.message() == error_text(ENOTDIR)) return EntryInfo{};
        return found.error();
    }
    done(FakeOp::target, path);
    return found->node ? info_of(*found->node) : EntryInfo{};
}

// A null pointer in a successful result means there is nothing at the path; errors are kept for
// real failures. The share mode also decides whether a link in last place is followed.
Result<std::unique_ptr<ReadFile>> FakeFileLayer::open_read(const fs::path& path, ReadShare share) {
    MURVALE_TRY(begin(FakeOp::open_read, path));
    auto found = find(path, share == ReadShare::shared);
    if (!found.ok()) {
        if (found.message() == error_text(ENOENT) || found.message() == error_text(ENOTDIR))
            return std::unique_ptr<ReadFile>();
        return found.error();
    }
    if (!found->node) return std::unique_ptr<ReadFile>();
    // Reached when the share mode is not shared, because find then returns the link instead of
    // following it.
    if (found->node->type == Node::Type::link) return errno_error(ELOOP);
    if (found->node->type == Node::Type::dir) return errno_error(EISDIR);
    done(FakeOp::open_read, path);
    return std::unique_ptr<ReadFile>(std::make_unique<FakeReadFile>(*this, found->node, path));
}

Result<std::unique_ptr<WriteFile>> FakeFileLayer::create_new(const fs::path& path) {
    MURVALE_TRY(begin(FakeOp::create, path));
    // The last name is not followed, so a link there gives EEXIST even if it dangles, as O_EXCL
    // does.
    auto found = find(path, false);
    if (!found.ok()) return found.error();
    if (found->node) return errno_error(EEXIST);
    if (found->parent->type != Node::Type::dir) return errno_error(ENOTDIR);
    auto node = make_node(Node::Type::file);
    // Changes the current entries alone; the name becomes durable with sync_dir on the parent.
    found->parent->entries[found->name] = node;
    done(FakeOp::create, path);
    return std::unique_ptr<WriteFile>(std::make_unique<FakeWriteFile>(*this, node, path));
}

// True means something was removed and false that nothing was there. A link is removed itself, not
// its target.
Result<bool> FakeFileLayer::remove_file(const fs::path& path) {
    MURVALE_TRY(begin(FakeOp::remove_file, path));
    auto found = find(path, false);
    if (!found.ok()) {
        if (found.message() == error_text(ENOENT) || found.message() == error_text(ENOTDIR)) return false;
        return found.error();
    }
    if (!found->node) return false;
    if (found->node->type == Node::Type::dir) return errno_error(EISDIR);
    // Open handles keep the node alive and usable. The durable entry stays, so a power loss before
    // the parent is synced brings the file back.
    found->parent->entries.erase(found->name);
    done(FakeOp::remove_file, path);
    return true;
}

Result<bool> FakeFileLayer::remove_dir(const fs::path& path) {
    MURVALE_TRY(begin(FakeOp::remove_dir, path));
    auto found = find(path, false);
    if (!found.ok()) {
        if (found.message() == error_text(ENOENT) || found.message() == error_text(ENOTDIR)) return false;
        return found.error();
    }
    if (!found->node) return false;
    if (found->node->type != Node::Type::dir) return errno_error(ENOTDIR);
    // Judged by the current entries, not the durable ones.
    if (!found->node->entries.empty()) return errno_error(ENOTEMPTY);
    found->parent->entries.erase(found->name);
    done(FakeOp::remove_dir, path);
    return true;
}

// Both ends are looked up and checked before either folder changes, so a refused rename leaves the
// tree as it was.
Status FakeFileLayer::rename(const fs::path& from, const fs::path& to, bool replace) {
    const FakeOp op = replace ? FakeOp::rename_replace : FakeOp::rename_no_replace;
    MURVALE_TRY(begin(op, from, to));
    auto src = find(from, false);
    if (!src.ok()) return src.error();
    if (!src->node) return errno_error(ENOENT);
    auto dst = find(to, false);
    if (!dst.ok()) return dst.error();
    if (dst->node) {
        if (!replace) return errno_error(EEXIST);
        // An existing folder is never replaced, even an empty one: a folder over it gives
        // ENOTEMPTY and a file over it EISDIR. A folder over a file gives ENOTDIR.
        if (dst->node->type == Node::Type::dir) return errno_error(src->node->type == Node::Type::dir ? ENOTEMPTY : EISDIR);
        if (src->node->type == Node::Type::dir) return errno_error(ENOTDIR);
    }
    auto node = src->node;
    // Erasing comes first so that replacing a file with itself keeps it; the other order would
    // remove the name just written. Neither durable map changes here: after moving /a/f to /b/f, a
    // power loss leaves /a/f, syncing just /b leaves both names, and syncing just /a leaves
    // neither.
    src->parent->entries.erase(src->name);
    dst->parent->entries[dst->name] = node;
    done(op, from, to);
    return {};
}

Status FakeFileLayer::rename_no_replace(const fs::path& from, const fs::path& to) { return rename(from, to, false); }
Status FakeFileLayer::rename_replace(const fs::path& from, const fs::path& to) { return rename(from, to, true); }

// Creates one level; a missing parent is an error, unlike in put_dir.
Status FakeFileLayer::make_dir(const fs::path& path, unsigned mode) {
    MURVALE_TRY(begin(FakeOp::make_dir, path));
    auto found = find(path, false);
    if (!found.ok()) return found.error();
    if (found->node) return errno_error(EEXIST);
    auto node = make_node(Node::Type::dir);
    node->mode = mode;
    found->parent->entries[found->name] = node;
    done(FakeOp::make_dir, path);
    return {};
}

Status FakeFileLayer::sync_dir(const fs::path& path) {
    MURVALE_TRY(begin(FakeOp::sync_dir, path));
    auto found = find(path, true);
    if (!found.ok()) return found.error();
    if (!found->node) return errno_error(ENOENT);
    if (found->node->type != Node::Type::dir) return errno_error(ENOTDIR);
    // Copies names, not contents: a file listed here whose data was never synced comes back empty,
    // and subfolders need a sync_dir of their own.
    found->node->durable_entries = found->node->entries;
    done(FakeOp::sync_dir, path);
    return {};
}

Result<std::vector<std::string>> FakeFileLayer::list_dir(const fs::path& path) {
    MURVALE_TRY(begin(FakeOp::list_dir, path));
    // A link in last place is not followed, so listing through one gives ENOTDIR, whereas sync_dir
    // follows it.
    auto found = find(path, false);
    if (!found.ok()) return found.error();
    if (!found->node) return errno_error(ENOENT);
    if (found->node->type != Node::Type::dir) return errno_error(ENOTDIR);
    std::vector<std::string> names;
    // Names come out sorted, as the map keeps them, and without any mark for folders or links.
    for (const auto& [name, child] : found->node->entries) names.push_back(name);
    done(FakeOp::list_dir, path);
    return names;
}

namespace {

// The longest configured root that contains `path`.
std::optional<std::pair<fs::path, std::uint64_t>> volume_of(const std::map<fs::path, std::uint64_t>& volumes,
                                                            const fs::path& path) {
    const fs::path p = path.lexically_normal();
    std::optional<std::pair<fs::path, std::uint64_t>> best;
    for (const auto& [root, free] : volumes) {
        // Compares whole names, not characters. For root "/data", "/data/x" gives "x" and is
        // inside, the root itself gives ".", and "/database" gives "../database" and is outside.
        // An empty result means the two cannot be related.
        auto rel = p.lexically_relative(root);
        const bool inside = !rel.empty() && (rel.begin() == rel.end() || rel.begin()->string() != "..");
        if (!inside) continue;
        // With both "/" and "/data" set, "/data/x" matches each, and the longer root wins, as with
        // nested mounts.
        if (!best || root.string().size() > best->first.string().size()) best = std::make_pair(root, free);
    }
    return best;
}

}  // namespace

Result<fs::path> FakeFileLayer::volume_root(const fs::path& path) {
    MURVALE_TRY(begin(FakeOp::volume_root, path));
    done(FakeOp::volume_root, path);
    // Goes by the text alone, so the path need not exist and links in it are not resolved.
    if (auto v = volume_of(volumes_, path)) return v->first;
    return fs::path("/");
}

Result<std::uint64_t> FakeFileLayer::free_bytes(const fs::path& path) {
    MURVALE_TRY(begin(FakeOp::free_bytes, path));
    done(FakeOp::free_bytes, path);
    if (auto v = volume_of(volumes_, path)) return v->second;
    // With no matching volume, 2^40 bytes (1 TiB) are reported, so space runs short only where
    // set_volume says so.
    return std::uint64_t{1} << 40;
}

}  // namespace murvale::platform
