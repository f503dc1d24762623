/*
 * Ties one transaction to the object's lifetime, with open_ telling whether it still has to be
 * ended.
 */
#include "backend/db/row_write_batch.hpp"

namespace orvane_lib::db {

RowWriteBatch::RowWriteBatch(Connection& connection) : connection_(&connection) {
    open_ = sqlite3_get_autocommit(connection.raw()) != 0 && connection.execute_batch("BEGIN DEFERRED").has_value();
}

RowWriteBatch::~RowWriteBatch() { (void)commit(); }

DbResult<void> RowWriteBatch::commit() {
    if (!open_) return {};
    open_ = false;
    auto done = connection_->execute_batch("COMMIT");
    // A COMMIT that fails as busy leaves the transaction open, and later direct writes would land
    // in it uncommitted.
    if (!done) (void)connection_->execute_batch("ROLLBACK");
    return done;
}

}  // namespace orvane_lib::db
