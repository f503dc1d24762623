// The error of the database layer: an SQLite error, a JSON reader or writer error, or a text.
// Shown with the prefix of its kind ("sqlite error: ", "json error: ", "database error: ").
#pragma once

#include <expected>
#include <string>

namespace orvane_lib {
struct Error;
}

namespace orvane_lib::db {

struct DatabaseError {
    enum class Kind { Sqlite, Json, Other };
    Kind kind = Kind::Other;
    int code = 0;         // SQLite's result code, for the Sqlite kind
    std::string message;  // the text after the prefix

    static DatabaseError sqlite(int code, std::string message) { return {Kind::Sqlite, code, std::move(message)}; }
    static DatabaseError json(std::string message) { return {Kind::Json, 0, std::move(message)}; }
    static DatabaseError other(std::string message) { return {Kind::Other, 0, std::move(message)}; }

    std::string to_string() const;
};

// Kind Sqlite (with the result code), Json or Database, and the text of to_string(); what TRY
// hands a caller whose error type is Error or std::string.
Error to_error(const DatabaseError& error);

template <class T>
using DbResult = std::expected<T, DatabaseError>;

inline std::unexpected<DatabaseError> db_error(DatabaseError e) { return std::unexpected(std::move(e)); }

}  // namespace orvane_lib::db
