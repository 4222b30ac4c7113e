#pragma once
// The stored forms of a command's fields: kind as a JSON string value, args as a compact JSON
// array, env as a compact JSON object with names in byte order. These encodings are read by older
// and newer copies of the program and by backups, so they never change.

#include "murvale/core/command.h"
#include "murvale/core/result.h"
#include "sql.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace murvale::store {

struct EncodedColumns {
    std::string kind, args, env;
};

Result<EncodedColumns> encode_columns(const Command& command);

Result<CommandKind> decode_kind(std::string_view text);
Result<std::vector<std::string>> decode_args(std::string_view text);
Result<std::map<std::string, std::string>> decode_env(std::string_view text);

// Trims the main alias, title, target, extra aliases and category; the rest stays as given.
void trim_command_texts(Command& command);

// Binds the columns shared by insert and update, in this order from `first`:
// alias, alias_norm, title, target, kind, args, enabled, working_dir, env, category.
void bind_command_columns(sql::Statement& st, int first, const Command& command, const EncodedColumns& encoded);

inline constexpr const char* kInsertCommandSql =
    "INSERT INTO commands(alias,alias_norm,title,target,kind,args,enabled,working_dir,env,category,revision) "
    "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,1)";
inline constexpr const char* kUpdateCommandSql =
    "UPDATE commands SET alias=?1,alias_norm=?2,title=?3,target=?4,kind=?5,args=?6,enabled=?7,"
    "working_dir=?8,env=?9,category=?10,revision=revision+1 WHERE id=?11 AND revision=?12";

}  // namespace murvale::store
