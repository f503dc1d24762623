// The application's one database connection behind its lock (argument key `state`).
#pragma once

#include "backend/db/connection.hpp"
#include "desktop/poisonable_mutex.hpp"

namespace orvane_lib::db {

struct DatabaseState {
    explicit DatabaseState(Connection c) : connection(std::move(c)) {}
    // Held for the whole of a command that uses the database.
    desktop::PoisonableMutex<Connection> connection;
};

}  // namespace orvane_lib::db
