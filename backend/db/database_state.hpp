// The application's one database connection behind its lock (argument key `state`).
#pragma once

#include <sqlite3.h>

#include "desktop/poisonable_mutex.hpp"

namespace orvane_lib::db {

struct DatabaseState {
    // Held for the whole of a command that uses the database.
    desktop::PoisonableMutex<sqlite3*> connection;
};

}  // namespace orvane_lib::db
