// murvale-import-probe FILE [--replace-all] [--data-dir DIR]
// Prints, as one JSON object, what FILE reads as: the import file reader's drafts for .json,
// .sqlite, .db, .txt and .ini, the dropped-item draft for anything else (shortcuts included),
// or the refusal. Exit code 0 when the file was read, 1 when it was refused, 2 on bad usage.
// Nothing is written anywhere; the live library of --data-dir is refused as a source.

#include "murvale/core/json.h"
#include "murvale/core/text.h"
#include "murvale/runtime/import_drafts.h"
#include "murvale/runtime/import_source.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

using murvale::json::OrderedJson;

// Text taken from the file or the command line may hold broken byte sequences, while JSON output
// must be valid UTF-8, so such strings pass through here before they are stored.
std::string clean(const std::string& s) { return murvale::text::to_valid_utf8(s); }

// An absent text becomes null instead of a left-out key, so readers of the output find the same
// keys each time.
OrderedJson opt(const std::optional<std::string>& s) { return s ? OrderedJson(clean(*s)) : OrderedJson(nullptr); }

OrderedJson command_json(const murvale::Command& c) {
    OrderedJson j;
    j["alias"] = clean(c.alias);
    OrderedJson extras = OrderedJson::array();
    for (const auto& a : c.extra_aliases) extras.push_back(clean(a));
    j["extra_aliases"] = extras;
    j["category"] = clean(c.category);
    j["title"] = clean(c.title);
    j["target"] = clean(c.target);
    j["kind"] = std::string(murvale::command_kind_name(c.kind));
    OrderedJson args = OrderedJson::array();
    for (const auto& a : c.args) args.push_back(clean(a));
    j["args"] = args;
    j["working_dir"] = clean(c.working_dir);
    j["enabled"] = c.enabled;
    return j;
}

// Hands the exit code back so that main can print and return in one statement.
int print(const OrderedJson& j, int code) {
    std::cout << j.dump(2) << "\n";
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> file;
    bool replace_all = false;
    std::string data_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--replace-all") replace_all = true;
        else if (a == "--data-dir" && i + 1 < argc) data_dir = argv[++i];
        else if (!file && !a.starts_with("--")) file = a;
        else {
            std::fprintf(stderr, "usage: murvale-import-probe FILE [--replace-all] [--data-dir DIR]\n");
            return 2;
        }
    }
    if (!file) {
        std::fprintf(stderr, "usage: murvale-import-probe FILE [--replace-all] [--data-dir DIR]\n");
        return 2;
    }
    const std::filesystem::path path(*file);
    std::string ext = path.extension().string();
    // Lowercased so that "LIST.JSON" takes the same path as "list.json".
    ext = murvale::text::ascii_lower(ext);

    OrderedJson out;
    out["file"] = clean(*file);
    if (ext == ".json" || ext == ".sqlite" || ext == ".db" || ext == ".txt" || ext == ".ini") {
        // Names the library file to be refused as a source. Without --data-dir an empty path is
        // passed to the reader instead, so this value goes unused.
        const std::filesystem::path live = (data_dir.empty() ? std::filesystem::path(".") : std::filesystem::path(data_dir)) / "murvale.db";
        auto preview = murvale::import::read_import_source(path, data_dir.empty() ? std::filesystem::path() : live, {},
                                                           replace_all);
        if (!preview.ok()) {
            out["ok"] = false;
            out["error"] = clean(preview.message());
            return print(out, 1);
        }
        out["ok"] = true;
        out["reader"] = "file";
        out["kind_label"] = clean(preview->kind_label);
        out["encoding_label"] = clean(preview->encoding_label);
        OrderedJson drafts = OrderedJson::array();
        for (const auto& d : preview->drafts) {
            // A draft with a problem is still listed with its command, and the exit code stays 0,
            // because the file as a whole was read.
            OrderedJson j;
            j["command"] = command_json(d.command);
            j["problem"] = opt(d.problem);
            j["source"] = opt(d.source);
            j["note"] = opt(d.note);
            drafts.push_back(std::move(j));
        }
        out["drafts"] = std::move(drafts);
        return print(out, 0);
    }
    // One path goes in, so only the first draft is looked at; front() relies on the list not being
    // empty.
    auto drafts = murvale::import::collect_item_drafts({path}, {}, murvale::import::kDroppedItemCap, false);
    const auto& d = drafts.front();
    out["ok"] = d.command.has_value();
    out["reader"] = "item";
    if (d.command) out["command"] = command_json(*d.command);
    out["problem"] = opt(d.problem);
    out["note"] = opt(d.note);
    // Repeats the problem under "error", the key that a refusal from the file reader uses, so a
    // caller can look in one place for both kinds.
    if (!d.command) out["error"] = opt(d.problem);
    return print(out, d.command ? 0 : 1);
}
