/*
 * Opens a library and applies one chosen change to it, with fixed texts so that repeated runs on
 * equal files make the same edit. The operation travels between processes as a word: op_name
 * spells it, and parse_op reads it back by comparing with op_name, so the two cannot drift apart.
 * run_op opens the store, loads the commands and builds its edit from them, because the ids and
 * revisions must be current. The first step that fails ends the run, and its error is returned.
 */
#pragma once
// The store operations that the crash tests interrupt, shared by the test and its child process,
// so the child's interrupted run and the test's uninterrupted reference run do the same thing.

#include "murvale/core/command_rules.h"
#include "murvale/store/store.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace murvale::store::crash {

enum class Op { save, batch, import, upgrade };

inline const char* op_name(Op op) {
    switch (op) {
        case Op::save: return "save";
        case Op::batch: return "batch";
        case Op::import: return "import";
        case Op::upgrade: return "upgrade";
    }
    return "";
}

inline bool parse_op(std::string_view text, Op& op) {
    for (Op o : {Op::save, Op::batch, Op::import, Op::upgrade})
        if (text == op_name(o)) {
            op = o;
            return true;
        }
    return false;
}

inline Status run_op(Op op, const std::filesystem::path& db) {
    auto opened = open_store(db);
    if (!opened.ok()) return opened.error();
    Connection conn = std::move(*opened);
    // Opening the store has already brought an old library up to date, so there is no edit to
    // make.
    if (op == Op::upgrade) return {};

    auto loaded = load_commands(conn);
    if (!loaded.ok()) return loaded.error();
    std::vector<Command> all = std::move(*loaded);
    switch (op) {
        case Op::save: {
            // Needs a library that is not empty, as at throws otherwise. The copy keeps the loaded
            // id and revision, which makes the save an update.
            Command c = all.at(0);
            c.title = "保存后的标题";
            c.target = "C:\\Tools\\after-save.exe";
            c.extra_aliases = {"after-save-1", "after-save-2", "保存后"};
            auto saved = save_command(conn, c);
            if (!saved.ok()) return saved.error();
            break;
        }
        case Op::batch: {
            Selection selection;
            for (const auto& c : all) selection.push_back({c.id, c.revision});
            auto done = batch_set_category(conn, selection, "批量分类");
            if (!done.ok()) return done.error();
            break;
        }
        case Op::import: {
            ImportPlan plan;
            plan.expected_library = all;
            plan.replace_all = true;
            for (int i = 0; i < 40; ++i) {
                Command c = new_command("imported-" + std::to_string(i), "导入 " + std::to_string(i),
                                        "C:\\Imported\\app" + std::to_string(i) + ".exe");
                c.extra_aliases = {"imp-extra-" + std::to_string(i)};
                plan.additions.push_back(std::move(c));
            }
            auto done = apply_import(conn, plan);
            if (!done.ok()) return done.error();
            break;
        }
        case Op::upgrade: break;
    }
    // Closing checkpoints the write-ahead log into the file: part of what a crash may interrupt.
    conn.close();
    return {};
}

}  // namespace murvale::store::crash
