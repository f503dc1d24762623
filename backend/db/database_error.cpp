/*
 * Maps a database-layer error to its display text and to the application's wider Error, where
 * kinds without a result code carry nullopt instead of the 0 that DatabaseError stores for them.
 */
#include "backend/db/database_error.hpp"

#include "backend/text/error.hpp"

namespace orvane_lib::db {

std::string DatabaseError::to_string() const {
    switch (kind) {
        case Kind::Sqlite: return "sqlite error: " + message;
        case Kind::Json: return "json error: " + message;
        default: return "database error: " + message;
    }
}

Error to_error(const DatabaseError& error) {
    switch (error.kind) {
        case DatabaseError::Kind::Sqlite: return {Error::Kind::Sqlite, error.code, error.to_string()};
        case DatabaseError::Kind::Json: return {Error::Kind::Json, std::nullopt, error.to_string()};
        default: return {Error::Kind::Database, std::nullopt, error.to_string()};
    }
}

}  // namespace orvane_lib::db
