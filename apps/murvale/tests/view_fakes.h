#pragma once
// Stand-ins for the settings window and the import review, for tests of the quit and restart
// guards that only ask whether they are busy; the review records what it is handed.

#include "services/ui_state.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace murvale::app::testing {

class FakeSettingsView final : public SettingsShellView {
public:
    bool saving() const override { return is_saving; }
    void invoke_save_changed_setting(std::uint32_t) override {}
    bool update_available() const override { return false; }
    double content_height() const override { return 0; }
    double visible_height() const override { return 0; }
    double update_section_top() const override { return 0; }
    void set_vertical_offset(double) override {}
    bool is_saving = false;
};

class FakeReviewFlow final : public ReviewFlow {
public:
    bool bring_review_window_forward() override { return false; }
    std::optional<std::string> waiting_text() override { return std::nullopt; }
    std::optional<std::string> check_items_for_review(const std::vector<std::string>& paths, const ReviewContext&,
                                                      QObject*, import::ReviewSourceKind) override {
        checked.push_back(paths);
        return std::nullopt;
    }
    std::optional<std::string> open_review_for_candidates(import::ReviewSourceKind, std::vector<import::ReviewCandidate>,
                                                          const std::vector<std::uint64_t>&, const ReviewContext&,
                                                          QObject*) override {
        return std::nullopt;
    }
    bool commit_in_progress() override { return committing; }
    void finish_folder_scan(Result<FolderScanResult> result, const std::string& folder) override {
        scanned_folders.push_back(folder);
        scans.emplace_back(folder, result.ok() ? static_cast<int>(result->drafts.size()) : -1);
    }
    std::vector<std::vector<std::string>> checked;  // the lists handed over for checking
    std::vector<std::string> scanned_folders;
    std::vector<std::pair<std::string, int>> scans;  // folder, drafts (-1: an error)
    bool committing = false;
};

}  // namespace murvale::app::testing
