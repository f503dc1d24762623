/*
 * Finds a module beside the running executable, maps it with dlopen and asks its entry function
 * for a table. A failure at any step ends the call with a text that starts with the plugin's name.
 */
#include "backend/platform/plugins/plugin_loader.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "backend/platform/plugins/plugin_api.hpp"

namespace orvane_lib::platform::plugins {

std::expected<const void*, std::string> load_table(const char* name, std::size_t table_size) {
    std::error_code ec;
    // The link names the running binary itself, so the working directory plays no part: for
    // /opt/q/app and the name "zip" the file is /opt/q/plugins/quillmere-zip.so.
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("plugin " + std::string(name) + ": the program's path: " + ec.message());
    const auto file = program.parent_path() / "plugins" / ("quillmere-" + std::string(name) + ".so");
    // Kept open for the life of the process: its functions are called until the end.
    void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // Read once into a variable, because dlerror clears its message when it is called.
        const char* why = ::dlerror();
        return std::unexpected("plugin " + std::string(name) + ": " + (why ? why : file.string()));
    }
    auto* entry = reinterpret_cast<PluginEntry>(::dlsym(module, kPluginEntry));
    if (!entry) return std::unexpected("plugin " + std::string(name) + ": no entry in " + file.string());
    const void* table = entry(kPluginAbi, table_size);
    if (!table) return std::unexpected("plugin " + std::string(name) + ": " + file.string() + " is of another build");
    return table;
}

}  // namespace orvane_lib::platform::plugins
