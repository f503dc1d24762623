// Loads a plugin module of plugin_api.hpp on first use: quillmere-<name>.so in the folder
// "plugins" beside the running program, opened once per process and kept open.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <utility>

#include "backend/text/try.hpp"

namespace orvane_lib::platform::plugins {

// The module's table for a caller expecting `table_size` bytes, or why it could not be had (no
// module, a module of another build, no entry).
std::expected<const void*, std::string> load_table(const char* name, std::size_t table_size);

// The table of module `name` (one module per table type), loaded once; the failure, too, is kept.
template <class Table>
const std::expected<const Table*, std::string>& plugin_table(const char* name) {
    static const std::expected<const Table*, std::string> loaded = [&]() -> std::expected<const Table*, std::string> {
        TRY_ASSIGN(table, load_table(name, sizeof(Table)));
        return static_cast<const Table*>(table);
    }();
    return loaded;
}

}  // namespace orvane_lib::platform::plugins
