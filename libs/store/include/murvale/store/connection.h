#pragma once
// The owning handle of one SQLite connection to a library file. A connection is used by one
// thread at a time (the store thread for the read-write one); it is opened without SQLite's
// per-connection mutex.

#include "murvale/platform/file_gate.h"

struct sqlite3;

namespace murvale::store {

class Connection {
public:
    Connection() = default;
    explicit Connection(sqlite3* db) : db_(db) {}
    ~Connection() { close(); }

    Connection(Connection&& other) noexcept : db_(other.db_), guard_(std::move(other.guard_)) { other.db_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept {
        if (this != &other) {
            close();
            db_ = other.db_;
            guard_ = std::move(other.guard_);
            other.db_ = nullptr;
        }
        return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    explicit operator bool() const { return db_ != nullptr; }

    // Closes the connection; statements still open keep it alive until they are finalized.
    void close();

    // Keeps the gate for outside files away from this library's files while it is open.
    void protect(platform::ProtectedFiles guard) { guard_ = std::move(guard); }

private:
    sqlite3* db_ = nullptr;
    platform::ProtectedFiles guard_;
};

}  // namespace murvale::store
