// The tests handed to the unique-name allocation when a folder name or slug is chosen for a
// library skill: a candidate is taken when a library row already holds it or when something
// stands at its place on disk.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "backend/db/connection.hpp"

namespace orvane_lib::library {

// True when the candidate is taken. The returned test refers to the connection, which must
// outlive it.
using NameTakenTest = std::function<bool(std::string_view candidate)>;

// A folder name inside a workspace's space: taken by a row at its rel_path or by anything on disk
// there (links followed); a name that cannot form a valid path counts as taken.
NameTakenTest space_entity_name_taken(std::string workspace_id, db::Connection& c, std::filesystem::path library_root);
// A slug for a skill taken over from a link: taken by a row with that slug or an entry of that
// name directly in the library root.
NameTakenTest library_slug_taken(db::Connection& c, std::filesystem::path canonical_library_root);
// As library_slug_taken, except that an entry resolving to the folder being registered is free.
NameTakenTest library_slug_taken_except_target(db::Connection& c, std::filesystem::path canonical_library_root,
                                               std::filesystem::path canonical_target);

}  // namespace orvane_lib::library
