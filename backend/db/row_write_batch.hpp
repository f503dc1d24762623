// Many independent single-row writes grouped into one transaction, each behind a savepoint of its
// own: a failing write is undone alone while the others stand, and everything written so far is
// committed together when the batch ends. One commit instead of one per row is what makes a pass
// over thousands of rows affordable with a synchronous journal.
#pragma once

#include <optional>
#include <string>

#include "backend/db/connection.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::db {

class RowWriteBatch {
public:
    // Opens the transaction. When one cannot be opened (a caller already holds one, or the
    // database refuses), writes run directly, each committing on its own.
    explicit RowWriteBatch(Connection& connection);
    RowWriteBatch(const RowWriteBatch&) = delete;
    RowWriteBatch& operator=(const RowWriteBatch&) = delete;
    // Commits what was written.
    ~RowWriteBatch();

    // Runs `write` behind a savepoint; a failure rolls back to it and is returned.
    template <class F>
    DbResult<void> write(F&& write) {
        if (!open_) return as_void(write());
        TRY(connection_->execute_batch("SAVEPOINT row_write"));
        auto done = as_void(write());
        if (!done) (void)connection_->execute_batch("ROLLBACK TO row_write");
        (void)connection_->execute_batch("RELEASE row_write");
        // Some failures (a full disk, an I/O error) end the whole transaction; later writes then
        // commit one by one.
        if (sqlite3_get_autocommit(connection_->raw()) != 0) open_ = false;
        return done;
    }

    // Commits now; later writes run directly. A failed commit is rolled back.
    DbResult<void> commit();

    bool grouped() const { return open_; }

private:
    template <class T>
    static DbResult<void> as_void(DbResult<T>&& r) {
        if (!r) return std::unexpected(std::move(r.error()));
        return {};
    }
    static DbResult<void> as_void(DbResult<void>&& r) { return std::move(r); }

    Connection* connection_;
    bool open_ = false;
};

}  // namespace orvane_lib::db
