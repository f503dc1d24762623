/*
 * Wraps the SQLite C API in owning objects and turns failing result codes into DatabaseError
 * values. A Connection lends out prepared statements: prepare() takes one from the cache or
 * compiles it, the caller binds, steps and reads columns, and the Statement's destructor hands it
 * back through give_back(). A Statement holds a plain pointer to its Connection, so that object
 * must outlive it. Scripts given to execute_batch() bypass the cache; Transaction and
 * CommitsWithoutSync use it to change the connection's state and to undo that on destruction. The
 * default open flags leave out SQLite's own mutex, so threads must not use one connection at the
 * same time.
 */
#include "backend/db/connection.hpp"

#include <fmt/format.h>

#include "backend/platform/system_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::db {
namespace {

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        // SQLITE_NULL lands here, so a required text column holding NULL is reported as "Invalid
        // column type Null".
        default: return "Null";
    }
}

}  // namespace

DatabaseError sqlite_error(sqlite3* db, int code) {
    // The connection's message is the engine's own text when it has one for this error.
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    // The message belongs to the connection's latest failure, so it is used only when the codes
    // agree; otherwise the generic text for the code stands in, as it does when there is no
    // handle.
    if (message && db && sqlite3_errcode(db) == code) return DatabaseError::sqlite(code, message);
    return DatabaseError::sqlite(code, sqlite3_errstr(code));
}

// ---- Statement ------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_), sql_(std::move(other.sql_)), stmt_(other.stmt_), db_(other.db_) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    // A moved-from statement has nothing to return; without this check the same handle would be
    // given back twice.
    if (!stmt_) return;
    // The reset ends a query left halfway, so a cached statement does not keep a read open on the
    // database.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    owner_->give_back(std::move(sql_), stmt_);
}

// SQLite refuses to bind to a statement that is still running, so execute() calls this before
// binding. Clearing makes parameters that are not bound again NULL instead of keeping their last
// value.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

DbResult<void> Statement::bind(int index, std::nullptr_t) {
    if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) return db_error(sqlite_error(db_, rc));
    return {};
}

DbResult<void> Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may end before
    // step() runs. The explicit length means that the text needs no terminating zero.
    int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) return db_error(sqlite_error(db_, rc));
    return {};
}

DbResult<void> Statement::bind(int index, std::int64_t value) {
    if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) return db_error(sqlite_error(db_, rc));
    return {};
}

DbResult<void> Statement::bind(int index, double value) {
    if (int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) return db_error(sqlite_error(db_, rc));
    return {};
}

DbResult<void> Statement::bind(int index, const std::vector<std::uint8_t>& blob) {
    int rc = sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return db_error(sqlite_error(db_, rc));
    return {};
}

DbResult<bool> Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The error is copied before the reset, since later calls on the connection can replace its
    // message.
    auto error = sqlite_error(db_, rc);
    sqlite3_reset(stmt_);
    return db_error(std::move(error));
}

DatabaseError Statement::invalid_type(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return DatabaseError::sqlite(
        SQLITE_MISMATCH, fmt::format("Invalid column type {} at index: {}, name: {}",
                                     storage_class_name(sqlite3_column_type(stmt_, column)), column, name ? name : ""));
}

// Column indexes count from 0 here, unlike the parameter positions of bind().
DatabaseError Statement::conversion_error(int column, const std::string& cause) const {
    return DatabaseError::sqlite(SQLITE_MISMATCH,
                                 fmt::format("Conversion error from type {} at index: {}, {}",
                                             storage_class_name(sqlite3_column_type(stmt_, column)), column, cause));
}

// Checks the storage class first because SQLite's column functions would otherwise convert
// silently, for example turning the integer 12 into the text "12".
DbResult<std::string> Statement::read_text(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return db_error(invalid_type(column));
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The byte count is asked for after the text pointer, so it describes the UTF-8 form just
    // fetched, and it keeps text with embedded zeros whole.
    return std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

DbResult<std::int64_t> Statement::read_int(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return db_error(invalid_type(column));
    return sqlite3_column_int64(stmt_, column);
}

DbResult<double> Statement::read_double(int column) const {
    int type = sqlite3_column_type(stmt_, column);
    // Integers are accepted too, since SQLite may store a whole number such as 3 as an integer; it
    // reads as 3.0.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return db_error(invalid_type(column));
    return sqlite3_column_double(stmt_, column);
}

DbResult<std::vector<std::uint8_t>> Statement::read_blob(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB) return db_error(invalid_type(column));
    auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    // SQLite returns a null pointer for a blob of length zero; the range is then empty and so is
    // the vector.
    return std::vector<std::uint8_t>(p, p + sqlite3_column_bytes(stmt_, column));
}

// ---- Connection -----------------------------------------------------------------------------

DbResult<Connection> Connection::open(const std::filesystem::path& path, int flags) {
    auto name = platform::system_path(path);
    if (!name) return db_error(DatabaseError::sqlite(SQLITE_MISUSE, "Invalid path: " + path.native()));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(*name, &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The error text lives in that
        // handle, so it is copied first, and the handle must still be closed.
        auto error = sqlite_error(db, rc);
        sqlite3_close_v2(db);
        return db_error(std::move(error));
    }
    // Keeps result codes in their primary form: a unique violation arrives as 19
    // (SQLITE_CONSTRAINT), not as 2067. Code that compares DatabaseError::code relies on this.
    sqlite3_extended_result_codes(db, 0);
    return Connection(db);
}

DbResult<Connection> Connection::open_in_memory() { return open(":memory:"); }

Connection::Connection(Connection&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)) {
    other.db_ = nullptr;
    // Both the handle and the cache must be emptied, or the source's destructor would finalize
    // statements that now belong to this object.
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without the self check, close() would destroy the very handle that is about to be taken
    // over.
    if (this != &other) {
        close();
        db_ = other.db_;
        cache_ = std::move(other.cache_);
        other.db_ = nullptr;
        other.cache_.clear();
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    // Cached statements are finalized before the handle goes. One still on loan does not block
    // sqlite3_close_v2, which delays the real close until that statement is finalized in
    // give_back().
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    cache_.clear();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Looks for an exact match of the SQL text, so a difference in spacing alone compiles a new
// statement.
DbResult<Statement> Connection::prepare(std::string_view sql) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == sql) {
            auto entry = std::move(*it);
            // The entry leaves the cache while on loan. A nested prepare() of the same text
            // therefore compiles a second statement instead of disturbing the rows of the first.
            cache_.erase(it);
            return Statement(this, std::move(entry.first), entry.second, db_);
        }
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                                nullptr);
    if (rc != SQLITE_OK) return db_error(sqlite_error(db_, rc));
    if (!stmt) return db_error(DatabaseError::sqlite(SQLITE_MISUSE, "Query is empty"));
    return Statement(this, std::string(sql), stmt, db_);
}

void Connection::give_back(std::string sql, sqlite3_stmt* stmt) {
    // The connection was closed or moved from while the statement was out, so there is no cache to
    // return to and the statement is finalized.
    if (!db_) {
        sqlite3_finalize(stmt);
        return;
    }
    cache_.emplace_front(std::move(sql), stmt);
    // Returns go to the front, so the back holds the one returned longest ago; with 16 cached, a
    // 17th return finalizes that one.
    while (cache_.size() > kStatementCacheSize) {
        sqlite3_finalize(cache_.back().second);
        cache_.pop_back();
    }
}

// Each pass compiles one statement and SQLite moves `tail` past it. The first failure stops the
// run, and earlier statements keep their effect unless the caller opened a transaction around
// them.
DbResult<void> Connection::execute_batch(std::string_view sql) {
    const char* tail = sql.data();
    const char* end = sql.data() + sql.size();
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &stmt, &tail);
        if (rc != SQLITE_OK) return db_error(sqlite_error(db_, rc));
        if (!stmt) continue;  // only white space or comments were left
        for (;;) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) continue;
            break;
        }
        // Taken before sqlite3_finalize, while the connection still holds the message of the
        // failed step.
        auto error = rc == SQLITE_DONE ? DatabaseError{} : sqlite_error(db_, rc);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) return db_error(std::move(error));
    }
    return {};
}

DbResult<void> Connection::set_busy_timeout_ms(int ms) {
    if (int rc = sqlite3_busy_timeout(db_, ms); rc != SQLITE_OK) return db_error(sqlite_error(db_, rc));
    return {};
}

// ---- Transaction ----------------------------------------------------------------------------

DbResult<Transaction> Transaction::begin(Connection& connection) {
    // DEFERRED takes no lock yet, so a busy database shows up at the first read or write. SQLite
    // refuses a BEGIN inside an open transaction; no Transaction is then made, so the outer one is
    // not rolled back here.
    TRY(connection.execute_batch("BEGIN DEFERRED"));
    return Transaction(connection);
}

Transaction::~Transaction() {
    // A null pointer means committed or moved from. A destructor cannot report an error, so the
    // result is dropped.
    if (connection_) (void)connection_->execute_batch("ROLLBACK");
}

DbResult<void> Transaction::commit() {
    auto r = connection_->execute_batch("COMMIT");
    if (r) connection_ = nullptr;  // a failed COMMIT is still rolled back when dropped
    return r;
}

// ---- CommitsWithoutSync ---------------------------------------------------------------------

CommitsWithoutSync::CommitsWithoutSync(Connection& connection) : connection_(&connection) {
    // Autocommit is off exactly while a transaction is open; restore_ then stays empty and the
    // destructor does nothing.
    if (sqlite3_get_autocommit(connection.raw()) == 0) return;
    auto level = connection.query_value<std::int64_t>("PRAGMA synchronous");
    // NORMAL (1): in WAL mode a commit appends to the log without syncing it.
    if (level && *level > 1 && connection.execute_batch("PRAGMA synchronous=NORMAL")) restore_ = *level;
}

CommitsWithoutSync::~CommitsWithoutSync() {
    // Set only if the level was really lowered: from FULL (2) it becomes 1 and 2 is written back
    // here. A nested instance already finds 1, changes nothing and leaves the restoring to the
    // outer one.
    if (!restore_) return;
    // Outside a transaction the level can be set back; a caller's open one is left to finish.
    (void)connection_->execute_batch("PRAGMA synchronous=" + std::to_string(*restore_));
}

}  // namespace orvane_lib::db
