#pragma once
// Tests that drive the real program on a private Xvfb: a window's elements read from its item
// tree dump (ui/item_tree.h), and a stand-in for the system file picker's helper program.
#include "murvale/core/dialog_protocol.h"
#include "murvale/platform/test_support.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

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
    bool shown(const std::string& id) const {
        const nlohmann::json e = entry(id);
        return e.is_object() && e.value("visible", false);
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

// A murvale-dialog-helper in `bin` that writes the request it reads to `work`/request.json and
// answers every pick with `chosen` (the program looks the helper up beside its executable).
inline void write_stub_dialog_helper(const std::filesystem::path& bin, const std::filesystem::path& work,
                                     const std::filesystem::path& chosen) {
    std::filesystem::create_directories(bin);
    std::ofstream(work / "reply.txt") << write_dialog_reply(PickResult::chosen(chosen.string())).text;
    const std::filesystem::path helper = bin / "murvale-dialog-helper";
    {
        std::ofstream out(helper);
        out << "#!/bin/sh\nIFS= read -r line\nprintf '%s' \"$line\" > '" << (work / "request.json").string()
            << "'\ncat '" << (work / "reply.txt").string() << "'\n";
    }
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
}

}  // namespace murvale::app::testing
