/*
 * Exports the whole library, or a selection of it, into a new folder of its own under the exports
 * directory. The files are first written to a ".partial" folder, which is renamed to its final
 * name once they are all there. An error on the way returns early, and the staging object's
 * destructor then deletes the partial folder. The reported paths lie in the final folder and so
 * are valid only after the commit.
 */
#include "murvale/runtime/exports.h"

#include "murvale/core/export_document.h"
#include "murvale/platform/fs.h"
#include "murvale/runtime/backups.h"

#include <system_error>
#include <unordered_map>

namespace murvale::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExistsMessage = "导出目标已存在，拒绝覆盖";

// The staging folder of one export: created alone under `exports`, removed with everything in
// it unless the export was renamed into place.
class Staging {
public:
    // Both names share one stamp, for example "Murvale-17" and "Murvale-17.partial", and lie in
    // the same folder, so finishing is a plain rename.
    static Result<Staging> create(const fs::path& data_dir, std::string_view prefix) {
        const fs::path folder = exports_folder(data_dir);
        MURVALE_TRY(platform::ensure_private_dir(folder));
        const std::string name = std::string(prefix) + file_time_stamp();
        Staging staging(folder / (name + ".partial"), folder / name);
        MURVALE_TRY(platform::create_private_dir(staging.partial_, 0700));
        // Set only after the folder was created here. If creation fails, say because the name
        // exists, the destructor must not delete a folder this export does not own.
        staging.owned_ = true;
        return staging;
    }

    Staging(Staging&& other) noexcept
        : partial_(std::move(other.partial_)), final_(std::move(other.final_)), owned_(other.owned_) {
        // The source gives up ownership; otherwise its destructor would delete the folder the new
        // object is still filling.
        other.owned_ = false;
    }
    Staging& operator=(Staging&&) = delete;
    ~Staging() {
        if (!owned_) return;
        std::error_code ec;
        // The error_code form does not report file errors by throwing, which a destructor must not
        // do; a failed cleanup is ignored.
        fs::remove_all(partial_, ec);
    }

    const fs::path& partial() const { return partial_; }
    const fs::path& final_path() const { return final_; }

    // Renames the finished folder into place; never over an existing one.
    Status commit() {
        // An early check for a clear message only. A folder can still appear before the rename, so
        // the rename itself must refuse to replace one.
        auto existing = platform::path_state(final_);
        if (existing.ok() && *existing != platform::PathState::missing) return make_error(std::string(kExistsMessage));
        Status renamed = platform::rename_no_replace(partial_, final_);
        if (!renamed.ok()) {
            std::error_code ec;
            const bool moved = !fs::exists(partial_, ec) && fs::exists(final_, ec);
            // Renamed, but the folder flush after it failed: the export is complete in place.
            if (moved) {
                owned_ = false;
                return {};
            }
            // Looks again, because the target may have appeared since the first check. If it has
            // not, the rename's own error is returned. Either way owned_ stays true and the
            // partial folder is removed.
            auto now = platform::path_state(final_);
            if (now.ok() && *now != platform::PathState::missing) return make_error(std::string(kExistsMessage));
            return renamed;
        }
        owned_ = false;
        return {};
    }

private:
    Staging(fs::path partial, fs::path final_path) : partial_(std::move(partial)), final_(std::move(final_path)) {}

    fs::path partial_;
    fs::path final_;
    bool owned_ = false;
};

Status write_document(const fs::path& path, const std::vector<Command>& commands) {
    auto bytes = write_export_document(commands);
    if (!bytes.ok()) return bytes.error();
    return platform::write_new_file(path, *bytes);
}

}  // namespace

fs::path exports_folder(const fs::path& data_dir) { return data_dir / "exports"; }

Result<LibraryExportOutcome> export_library(ServiceStore& store, const fs::path& data_dir) {
    // Loaded before staging, so a library that cannot be read leaves no folder behind.
    auto commands = store.load_commands();
    if (!commands.ok()) return commands.error();
    auto staging = Staging::create(data_dir, "Murvale-");
    if (!staging.ok()) return staging.error();
    MURVALE_TRY(store.backup_to(staging->partial() / "commands.db"));
    MURVALE_TRY(write_document(staging->partial() / "commands.json", *commands));
    MURVALE_TRY(staging->commit());
    LibraryExportOutcome out;
    out.db_path = staging->final_path() / "commands.db";
    out.json_path = staging->final_path() / "commands.json";
    out.count = commands->size();
    return out;
}

Result<SelectedExportOutcome> export_selected(ServiceStore& store, const fs::path& data_dir,
                                              const Selection& selection) {
    MURVALE_TRY(store::validate_selection(selection));
    auto commands = store.load_commands();
    if (!commands.ok()) return commands.error();

    // The map holds pointers into `commands`, so that list must stay unchanged until the selection
    // has been collected.
    std::unordered_map<std::int64_t, const Command*> by_id;
    by_id.reserve(commands->size());
    for (const auto& c : *commands) by_id.emplace(c.id, &c);
    std::vector<SelectedCommand> selected;
    selected.reserve(selection.size());
    for (const auto& pair : selection) selected.push_back({pair.id, pair.revision});
    // The lookup answers null for an id the library does not have.
    auto chosen = collect_selected_for_export(selected, [&](std::int64_t id) -> const Command* {
        const auto it = by_id.find(id);
        return it == by_id.end() ? nullptr : it->second;
    });
    if (!chosen.ok()) return chosen.error();

    // Created only after the selection was accepted, so a refused one never touches the disk.
    auto staging = Staging::create(data_dir, "Murvale-selected-");
    if (!staging.ok()) return staging.error();
    MURVALE_TRY(write_document(staging->partial() / "commands.json", *chosen));
    MURVALE_TRY(staging->commit());
    SelectedExportOutcome out;
    out.json_path = staging->final_path() / "commands.json";
    out.count = chosen->size();
    return out;
}

}  // namespace murvale::runtime
