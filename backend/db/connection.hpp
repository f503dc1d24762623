// The application's SQLite connection: opening with fixed flags, a cache of 16 prepared
// statements, typed binding and column reading with the binding's error texts, and transactions
// that roll back unless committed.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <sqlite3.h>

#include "backend/db/database_error.hpp"
#include "backend/records/json/form.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::db {

class Connection;

// The engine's error for a result code, with the connection's message when it has one.
DatabaseError sqlite_error(sqlite3* db, int code);

// A prepared statement on loan from the connection's cache; returned (reset, bindings cleared)
// when it goes out of scope.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    // Binding by 1-based position.
    DbResult<void> bind(int index, std::nullptr_t);
    DbResult<void> bind(int index, std::string_view text);
    DbResult<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    DbResult<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    DbResult<void> bind(int index, std::int64_t value);
    DbResult<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    DbResult<void> bind(int index, std::uint8_t value) { return bind(index, static_cast<std::int64_t>(value)); }
    DbResult<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    DbResult<void> bind(int index, double value);
    DbResult<void> bind(int index, const std::vector<std::uint8_t>& blob);
    template <class E>
    requires records::json::has_enum_words<E> DbResult<void> bind(int index, E value) {
        return bind(index, records::json::enum_word(value));
    }
    template <class T>
    DbResult<void> bind(int index, const std::optional<T>& value) {
        if (!value) return bind(index, nullptr);
        return bind(index, *value);
    }
    template <class... Args>
    DbResult<void> bind_all(const Args&... args) {
        DbResult<void> status{};
        int index = 0;
        ((status = status ? bind(++index, args) : status), ...);
        return status;
    }

    // Advances to the next row: true when a row is available, false when done.
    DbResult<bool> step();
    // Runs a statement that returns no rows; the number of rows changed.
    template <class... Args>
    DbResult<int> execute(const Args&... args) {
        reset();
        TRY(bind_all(args...));
        for (;;) {
            TRY_ASSIGN(more, step());
            if (!more) break;
        }
        return sqlite3_changes(db_);
    }

    // Column reading. Plain kinds fail on NULL and on another storage class; optional kinds read
    // NULL as absent; enumerations parse their stored word.
    template <class T>
    DbResult<T> get(int column) const;

    // The binding's conversion error for a column whose stored value its reader refuses, for
    // readers whose words carry their own message.
    DatabaseError conversion_error(int column, const std::string& cause) const;

    int column_count() const { return sqlite3_column_count(stmt_); }
    void reset();
    sqlite3_stmt* raw() const { return stmt_; }

private:
    friend class Connection;
    Statement(Connection* owner, std::string sql, sqlite3_stmt* stmt, sqlite3* db)
        : owner_(owner), sql_(std::move(sql)), stmt_(stmt), db_(db) {}

    DbResult<std::string> read_text(int column) const;
    DbResult<std::int64_t> read_int(int column) const;
    DbResult<double> read_double(int column) const;
    DbResult<std::vector<std::uint8_t>> read_blob(int column) const;
    bool is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    DatabaseError invalid_type(int column) const;

    Connection* owner_;
    std::string sql_;
    sqlite3_stmt* stmt_;
    sqlite3* db_;
};

class Connection {
public:
    static constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                      SQLITE_OPEN_NOMUTEX;
    static constexpr std::size_t kStatementCacheSize = 16;

    // Opens (creating when missing) the database file with the application's flags.
    static DbResult<Connection> open(const std::filesystem::path& path, int flags = kOpenFlags);
    static DbResult<Connection> open_in_memory();

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    ~Connection();

    // A statement from the cache, prepared on first use.
    DbResult<Statement> prepare(std::string_view sql);
    // Runs one or more statements separated by semicolons, with no parameters and no rows kept.
    DbResult<void> execute_batch(std::string_view sql);
    // Runs a single statement with parameters; the number of rows changed.
    template <class... Args>
    DbResult<int> execute(std::string_view sql, const Args&... args) {
        TRY_ASSIGN(stmt, prepare(sql));
        return stmt.execute(args...);
    }
    // One value from the first row of a query; an error when there is no row.
    template <class T, class... Args>
    DbResult<T> query_value(std::string_view sql, const Args&... args);
    // The value from the first row, or nullopt when there is none.
    template <class T, class... Args>
    DbResult<std::optional<T>> query_optional_value(std::string_view sql, const Args&... args);

    DbResult<void> set_busy_timeout_ms(int ms);
    std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
    sqlite3* raw() const { return db_; }

private:
    friend class Statement;
    explicit Connection(sqlite3* db) : db_(db) {}
    void give_back(std::string sql, sqlite3_stmt* stmt);
    void close();

    sqlite3* db_ = nullptr;
    std::deque<std::pair<std::string, sqlite3_stmt*>> cache_;  // most recently used first
};

// "BEGIN DEFERRED" ... "COMMIT"; rolled back when dropped without a successful commit.
class Transaction {
public:
    static DbResult<Transaction> begin(Connection& connection);
    Transaction(Transaction&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    DbResult<void> commit();
    Connection& connection() { return *connection_; }

private:
    explicit Transaction(Connection& c) : connection_(&c) {}
    Connection* connection_;
};

// Commits of the connection that do not wait for the disk while it lives: their writes reach the
// log in order and become durable with the next commit that does wait (or a checkpoint), so a
// stopped process loses none of them and a power loss only those since the last waiting commit.
// For writes that a later durable commit, or the start-up clean-ups, make whole anyway. Has no
// effect when made inside a transaction (the engine keeps the level of an open one).
class CommitsWithoutSync {
public:
    explicit CommitsWithoutSync(Connection& connection);
    CommitsWithoutSync(const CommitsWithoutSync&) = delete;
    CommitsWithoutSync& operator=(const CommitsWithoutSync&) = delete;
    ~CommitsWithoutSync();

private:
    Connection* connection_;
    std::optional<std::int64_t> restore_;
};

// "Query returned no rows": the binding's text for a single-row query that found none.
inline constexpr const char* kNoRowsText = "Query returned no rows";

template <class T>
DbResult<T> Statement::get(int column) const {
    if constexpr (records::json::is_optional<T>::value) {
        if (is_null(column)) return T{};
        TRY_ASSIGN(inner, get<typename T::value_type>(column));
        return T(std::move(inner));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return read_text(column);
    } else if constexpr (std::is_same_v<T, bool>) {
        TRY_ASSIGN(v, read_int(column));
        return v != 0;
    } else if constexpr (std::is_same_v<T, double>) {
        return read_double(column);
    } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
        return read_blob(column);
    } else if constexpr (records::json::has_enum_words<T>) {
        TRY_ASSIGN(word, read_text(column));
        if (auto e = records::json::enum_from_word<T>(word)) return *e;
        return std::unexpected(
            conversion_error(column, records::json::unknown_variant(word, records::json::enum_words<T>)));
    } else {
        static_assert(std::is_integral_v<T>, "unsupported column type");
        TRY_ASSIGN(v, read_int(column));
        if constexpr (!std::is_same_v<T, std::int64_t>) {
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return std::unexpected(DatabaseError::sqlite(
                    SQLITE_MISMATCH,
                    "Integer " + std::to_string(v) + " out of range at index " + std::to_string(column)));
        }
        return static_cast<T>(v);
    }
}

// Reads column `column` of the current row into `out`.
template <class T>
DbResult<void> read_into(const Statement& row, int column, T& out) {
    TRY_ASSIGN(value, row.get<T>(column));
    out = std::move(value);
    return {};
}

template <class T, class... Args>
DbResult<T> Connection::query_value(std::string_view sql, const Args&... args) {
    TRY_ASSIGN(value, query_optional_value<T>(sql, args...));
    if (!value) return std::unexpected(DatabaseError::sqlite(SQLITE_DONE, kNoRowsText));
    return std::move(*value);
}

template <class T, class... Args>
DbResult<std::optional<T>> Connection::query_optional_value(std::string_view sql, const Args&... args) {
    TRY_ASSIGN(stmt, prepare(sql));
    TRY(stmt.bind_all(args...));
    TRY_ASSIGN(row, stmt.step());
    if (!row) return std::optional<T>{};
    TRY_ASSIGN(v, stmt.template get<T>(0));
    return std::optional<T>(std::move(v));
}

}  // namespace orvane_lib::db
