// The rules that decide which paths and names a skill folder's manifest may hold.
//
// The whole input is first taken as a manifest path: one the rules accept must name exactly one
// file beneath the folder, on every system the folder may travel to. Then the name tests must read
// ASCII letters in either case alike and look at the last component only. Last, the input split at
// its NUL bytes names up to eight files (a "/" makes folders); they are written into a fresh folder
// and its manifest must list paths the rules accept, none twice, each reading back the file it was
// made from.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/sync/download_check.hpp"
#include "backend/sync/manifest.hpp"
#include "backend/sync/manifest_cache.hpp"
#include "desktop/task_runtime.hpp"
#include "fuzz/check.hpp"

namespace {

namespace fs = std::filesystem;
namespace sync = orvane_lib::sync;
using fuzz::check;

constexpr std::size_t kMaxFiles = 8;

void check_manifest_path_rule(std::string_view path) {
    if (!sync::is_safe_manifest_path(path)) return;
    check(path.find('\0') == std::string_view::npos, "a path with a NUL byte is accepted (the system cuts it there)",
          path);
    check(path.find('\\') == std::string_view::npos, "a path with a backslash is accepted", path);
    check(!(path.size() >= 2 && path[1] == ':'), "a path with a drive letter is accepted", path);
    const fs::path root("/skill");
    const fs::path joined = root / fs::path(path);
    check(joined.native() == "/skill/" + std::string(path), "an accepted path does not stay below the folder", path);
    check(joined.lexically_normal().native() == joined.native(), "an accepted path is not in its one written form",
          path);
    check(!joined.filename().empty(), "an accepted path names a folder", path);
}

std::string ascii_flipped(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void check_name_tests(std::string_view name) {
    const std::string flipped = ascii_flipped(name);
    check(sync::is_ignored_dir_name(name) == sync::is_ignored_dir_name(flipped), "folder rule depends on letter case",
          name);
    check(sync::is_ignored_file_name(name) == sync::is_ignored_file_name(flipped), "file rule depends on letter case",
          name);
    check(sync::is_agent_home_dir_name(name) == sync::is_agent_home_dir_name(flipped),
          "agent home rule depends on letter case", name);
    check(sync::is_dependency_cache_dir_name(name) == sync::is_dependency_cache_dir_name(flipped),
          "dependency cache rule depends on letter case", name);
    // A file is judged by its own name, wherever it lies.
    if (name.find('/') == std::string_view::npos && !name.empty() && name != "." && name != "..") {
        check(sync::is_ignored_file_name("some/folder/" + std::string(name)) == sync::is_ignored_file_name(name),
              "file rule looks beyond the last component", name);
    }
}

// One folder per process, emptied before each input and removed at exit.
const fs::path& scratch() {
    // Never destroyed: the removal at exit runs after static objects made later are gone.
    static const fs::path* folder = [] {
        std::string pattern = (fs::temp_directory_path() / "quillmere-fuzz-manifest-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return new fs::path(pattern);
    }();
    static const bool removed_at_exit = std::atexit([] {
                                            std::error_code ignored;
                                            fs::remove_all(*folder, ignored);
                                        }) == 0;
    (void)removed_at_exit;
    return *folder;
}

void check_walked_names(std::string_view input) {
    std::vector<std::string_view> names;
    for (std::size_t start = 0; start <= input.size() && names.size() < kMaxFiles;) {
        const auto end = std::min(input.find('\0', start), input.size());
        names.push_back(input.substr(start, end - start));
        start = end + 1;
    }

    const fs::path root = scratch() / "skill";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root, ec);
    if (ec) std::abort();

    // What each created file holds: its own number, so the manifest's paths can be traced back.
    std::map<std::string, std::string> written;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const fs::path relative(names[i]);
        if (names[i].empty() || relative.is_absolute()) continue;
        bool climbs = false;
        for (const auto& part : relative) climbs = climbs || part == "..";
        if (climbs) continue;
        const fs::path target = root / relative;
        fs::create_directories(target.parent_path(), ec);
        if (ec) continue;
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) continue;
        const std::string content = "file " + std::to_string(i);
        out << content;
        out.close();
        written[target.lexically_normal().native()] = content;
    }

    sync::ManifestCache cache;
    static desktop::ThreadPool pool("fuzz-hash", 2);
    auto manifest = sync::build_skill_manifest(root, cache, pool);
    if (!manifest) return;
    std::set<std::string> seen;
    for (const auto& file : manifest->files) {
        check(sync::is_safe_manifest_path(file.path), "the walk lists a path the manifest rules refuse", input);
        check(seen.insert(file.path).second, "the walk lists one path twice", input);
        auto read = sync::read_skill_relative_file(root, file.path);
        check(read.has_value(), "a listed path does not name a file of the folder", input);
        const auto made = written.find((root / file.path).lexically_normal().native());
        check(made != written.end() && made->second == *read, "a listed path reads another file than it was made from",
              input);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_manifest_path_rule(input);
    check_name_tests(input);
    check_walked_names(input);
    return 0;
}
