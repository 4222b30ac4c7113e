#pragma once
// SQLite's file locks as open-file-description locks, so that no open and close of the library's
// files elsewhere in the process (a toolkit, an input method, a font or sound library reading a
// file the user linked to the library) can drop them. Installed once, before the first connection.

namespace murvale::store::sql {

void install_description_locks();

}  // namespace murvale::store::sql
