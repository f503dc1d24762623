#include "backend/db/database_error.hpp"

namespace orvane_lib::db {

std::string DatabaseError::to_string() const {
    switch (kind) {
        case Kind::Sqlite: return "sqlite error: " + message;
        case Kind::Json: return "json error: " + message;
        default: return "database error: " + message;
    }
}

}  // namespace orvane_lib::db
