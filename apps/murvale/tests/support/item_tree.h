#pragma once
// A window's elements as the program dumps them (ui/item_tree.h) for tests that drive it on a
// private display: each entry's id, label, visibility, focus and rectangle in window coordinates.
#include "murvale/platform/test_support.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace murvale::app::testing {

// The latest dump the program wrote to `file`.
class ItemTreeDump {
public:
    explicit ItemTreeDump(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }
    std::string text() const { return platform::testing::slurp(file_.string()); }
    // The entry of `id`, or null.
    nlohmann::json entry(const std::string& id) const {
        const nlohmann::json tree = nlohmann::json::parse(text(), nullptr, false);
        if (!tree.is_array()) return nullptr;
        for (const auto& e : tree)
            if (e.value("id", "") == id) return e;
        return nullptr;
    }
    // Every entry of `id`, in tree order (a list's rows and buttons may share one id).
    std::vector<nlohmann::json> entries(const std::string& id) const {
        const nlohmann::json tree = nlohmann::json::parse(text(), nullptr, false);
        std::vector<nlohmann::json> out;
        if (tree.is_array())
            for (const auto& e : tree)
                if (e.value("id", "") == id) out.push_back(e);
        return out;
    }
    // An input's shown text (masked inputs report none), or empty.
    std::string value(const std::string& id) const {
        const nlohmann::json e = entry(id);
        return e.is_object() ? e.value("value", "") : std::string();
    }
    bool shown(const std::string& id) const {
        const nlohmann::json e = entry(id);
        return e.is_object() && e.value("visible", false);
    }
    bool focused(const std::string& id) const {
        const nlohmann::json e = entry(id);
        return e.is_object() && e.value("focus", false);
    }
    // The innermost element that has the focus (the dump lists an element before the ones inside
    // it), or empty.
    std::string focused_id() const {
        const nlohmann::json tree = nlohmann::json::parse(text(), nullptr, false);
        std::string id;
        if (tree.is_array())
            for (const auto& e : tree)
                if (e.value("focus", false)) id = e.value("id", "");
        return id;
    }
    std::string label(const std::string& id) const {
        const nlohmann::json e = entry(id);
        return e.is_object() ? e.value("label", "") : std::string();
    }
    // The middle of the element in window coordinates, as xdotool's arguments.
    static std::vector<std::string> middle_of(const nlohmann::json& e) {
        return {std::to_string(static_cast<int>(e["x"].get<double>() + e["width"].get<double>() / 2)),
                std::to_string(static_cast<int>(e["y"].get<double>() + e["height"].get<double>() / 2))};
    }

private:
    std::filesystem::path file_;
};

}  // namespace murvale::app::testing
