/*
 * Turns registry rows into agent instances in two phases. File checks alone come first:
 * locate_agent_binary collects a row's executables, and unprobed_instances pairs those hits with
 * the row's configuration folders. Then the executables are run for their versions, in parallel
 * when a row or the whole registry is detected. All instances of a row share one hit list, whose
 * first entry becomes the binary to run, so the order of the searches decides which executable is
 * asked. The only state kept between calls is constant tables.
 */
#include "backend/adapters/detection.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>

#include "backend/platform/environment.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/process.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/paths.hpp"

namespace orvane_lib::adapters {
namespace {

using std::filesystem::path;
namespace fs = platform::fs;

constexpr std::array<std::string_view, 2> kVscodeFolders{".vscode", ".vscode-server"};
constexpr std::array<std::string_view, 2> kCursorFolders{".cursor", ".cursor-server"};
constexpr std::array<std::string_view, 2> kWindsurfFolders{".windsurf", ".windsurf-server"};
// VSCodium keeps its extensions in ~/.vscode-oss on Linux.
constexpr std::array<std::string_view, 2> kVscodiumFolders{".vscodium", ".vscode-oss"};
constexpr std::array<std::string_view, 1> kAntigravityFolders{".antigravity"};

// The rows hold spans over the arrays above, which therefore need static storage. Row order is the
// order of the editor hits, so it picks the binary when neither PATH nor an install place has one.
constexpr std::array<EditorExtensionRoot, 5> kEditorRoots{{
    {"vscode", kVscodeFolders},
    {"cursor", kCursorFolders},
    {"windsurf", kWindsurfFolders},
    {"vscodium", kVscodiumFolders},
    {"antigravity", kAntigravityFolders},
}};

// The bare name is tried first within a folder, but the folder order of PATH outranks the suffix:
// a claude.cmd in the first folder beats a plain claude in the second.
constexpr std::array<std::string_view, 4> kPathSuffixes{"", ".exe", ".cmd", ".bat"};

// The root before ".", before "..", before any name; names in byte order.
int component_rank(std::string_view c) {
    if (c == "/") return 0;
    if (c == ".") return 1;
    if (c == "..") return 2;
    return 3;
}

// Component-wise order: a path that is a prefix of another sorts first.
bool path_components_less(const path& a, const path& b) {
    const auto ca = fs::path_components(a.native());
    const auto cb = fs::path_components(b.native());
    // Comparing whole strings would order differently: "/a-b" precedes "/a/b" there because '-' is
    // a smaller byte than '/', while by components "a" is less than "a-b", so "/a/b" comes first.
    return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end(),
                                        [](std::string_view x, std::string_view y) {
                                            const int rx = component_rank(x);
                                            const int ry = component_rank(y);
                                            return rx != ry ? rx < ry : x < y;
                                        });
}

std::string path_text(const path& p) { return text::to_valid_utf8(p.native()); }

std::optional<path> home_folder() {
    auto home = desktop::paths::home_dir();
    if (!home) return std::nullopt;
    return *home;
}

// Stops at the first match, so an executable present in several PATH folders yields a single hit.
std::optional<AgentBinaryHit> search_path_hit(std::string_view binary) {
    const auto search = platform::environment_value("PATH");
    if (!search) return std::nullopt;
    std::string_view rest(*search);
    while (true) {
        const auto colon = rest.find(':');
        // On the last entry colon is npos and substr takes all that is left. With "/a:/b" the
        // first round sees "/a" and leaves "/b", which the second round checks before the loop
        // ends.
        const std::string_view folder = rest.substr(0, colon);
        // Empty and relative entries name the current folder or places below it: an agent is never
        // looked for (and so never run) there.
        if (folder.starts_with('/')) {
            for (auto suffix : kPathSuffixes) {
                path candidate = path(std::string(folder)) / (std::string(binary) + std::string(suffix));
                if (fs::is_file_followed(candidate))
                    return AgentBinaryHit{path_text(candidate), records::DetectionSource::cli()};
            }
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// Yields at most one hit, from the first template that names a file. A template whose variable is
// unset is skipped, and the later ones are still tried.
std::optional<AgentBinaryHit> install_path_hit(const AgentAdapterDescriptor& row) {
    for (auto install : row.install_paths) {
        auto expanded = expand_env_placeholder(install);
        if (expanded && fs::is_file_followed(*expanded))
            return AgentBinaryHit{text::to_valid_utf8(*expanded), records::DetectionSource::desktop()};
    }
    return std::nullopt;
}

// Every executable of `probe` inside the editor's extension folders.
std::vector<path> extension_candidates(const path& home, const EditorExtensionRoot& editor,
                                       const AgentExtensionProbe& probe) {
    std::vector<path> found;
    for (auto folder : editor.folders) {
        std::error_code ec;
        // A missing extensions folder sets ec, which skips the loop and moves on to the next
        // folder. An error while advancing ends the loop too, but keeps what was already found.
        std::filesystem::directory_iterator it(home / folder / "extensions", ec);
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            const path entry = it->path();
            // The view points into a temporary path that lives only until this condition is
            // evaluated, so it must not be kept in a variable.
            if (!std::string_view(entry.filename().native()).starts_with(probe.prefix)) continue;
            for (auto relative : probe.binary_paths) {
                path candidate = entry / relative;
                if (fs::is_file_followed(candidate)) {
                    found.push_back(std::move(candidate));
                } else if (path with_exe(candidate.native() + ".exe"); fs::is_file_followed(with_exe)) {
                    found.push_back(std::move(with_exe));
                }
            }
        }
    }
    return found;
}

// Whitespace alone counts as no text, which lets probe_agent_version fall through to the other
// stream.
std::optional<std::string> non_blank(const std::string& bytes) {
    const std::string text = text::to_valid_utf8(bytes);
    const std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

std::span<const EditorExtensionRoot> editor_extension_roots() { return kEditorRoots; }

// The same file may be listed twice with different sources: with /usr/local/bin on PATH, a codex
// there is both the PATH hit and the install-place hit. Both stay, since each records a way the
// agent was detected.
std::vector<AgentBinaryHit> locate_agent_binary(const AgentAdapterDescriptor& row) {
    std::vector<AgentBinaryHit> hits;
    if (auto hit = search_path_hit(row.binary)) hits.push_back(std::move(*hit));
    if (auto hit = install_path_hit(row)) hits.push_back(std::move(*hit));
    const auto home = home_folder();
    if (!home) return hits;
    for (const auto& probe : row.extensions) {
        for (const auto& editor : kEditorRoots) {
            auto candidates = extension_candidates(*home, editor, probe);
            // max_element returns the end iterator for an empty list, which must not be
            // dereferenced below.
            if (candidates.empty()) continue;
            // The greatest folder name stands for the newest installed version.
            const auto newest = std::max_element(candidates.begin(), candidates.end(), path_components_less);
            hits.push_back({path_text(*newest), records::DetectionSource::in_ide(std::string(editor.editor))});
        }
    }
    return hits;
}

namespace {

// The instance without its version.
records::AgentInstance describe_instance(const AgentAdapterDescriptor& row, const std::optional<path>& config_dir,
                                         const std::vector<AgentBinaryHit>& hits) {
    records::AgentInstance instance;
    instance.tool_type = std::string(row.tool_type);
    instance.adapter = std::string(row.adapter);
    if (config_dir) {
        const std::string folder = path_text(*config_dir);
        // The id is built from type and folder, for example "codex:/home/u/.codex", so two folders
        // of one agent stay distinct. An instance without a folder gets "codex:default".
        instance.instance_id = instance.tool_type + ":" + folder;
        instance.config_dir = folder;
        if (const path skills = *config_dir / "skills"; fs::is_directory_followed(skills))
            instance.skill_dirs.push_back(path_text(skills));
    } else {
        instance.instance_id = instance.tool_type + ":default";
    }
    // The front hit supplies the path to run, while every hit's source is recorded below.
    if (!hits.empty()) instance.binary_path = hits.front().path;
    for (const auto& hit : hits) instance.detection_sources.push_back(hit.source);
    return instance;
}

// Every instance with an executable gets the version it reports. The probes run side by side, each
// under its own limit, so agents that hang cost one limit together rather than one each; there are
// at most a few dozen (one per configuration folder of the registry's rows).
void probe_versions(std::vector<records::AgentInstance>& instances) {
    // The jthreads join when this vector is destroyed, so all versions are written by the time the
    // function returns.
    std::vector<std::jthread> probes;
    for (auto& instance : instances) {
        if (!instance.binary_path) continue;
        // Captures the element itself, not a copy. Each probe writes only its own instance, so no
        // lock is needed, but the instances vector must not grow or shrink while probes run.
        const auto probe = [&instance] { instance.version = probe_agent_version(*instance.binary_path); };
        try {
            probes.emplace_back(probe);
        } catch (const std::system_error&) {  // no thread to be had: probe here instead
            probe();
        }
    }
}

std::vector<records::AgentInstance> unprobed_instances(const AgentAdapterDescriptor& row) {
    // Searched once per row, then shared by every instance built below.
    const auto hits = locate_agent_binary(row);
    std::vector<path> candidates;
    // Without a home folder the environment variable can still supply a candidate.
    if (const auto home = home_folder())
        for (auto dir : row.config_dirs) candidates.push_back(*home / dir);
    if (row.config_dir_env) {
        if (auto value = platform::environment_value(*row.config_dir_env)) candidates.emplace_back(std::move(*value));
    }
    // Sorting must come before unique, which drops only neighbouring duplicates. If CODEX_HOME is
    // /home/u/.codex, the default folder and the variable give the same path twice, and one of
    // them goes.
    std::stable_sort(candidates.begin(), candidates.end(), path_components_less);
    candidates.erase(std::unique(candidates.begin(), candidates.end(), fs::same_path), candidates.end());

    std::vector<records::AgentInstance> instances;
    for (const auto& candidate : candidates)
        if (fs::is_directory_followed(candidate)) instances.push_back(describe_instance(row, candidate, hits));
    // The folderless instance is only a fallback. The reverse case needs none: a folder without
    // any executable already has its instance above, with no binary path or version.
    if (instances.empty() && !hits.empty()) instances.push_back(describe_instance(row, std::nullopt, hits));
    return instances;
}

}  // namespace

records::AgentInstance build_agent_instance(const AgentAdapterDescriptor& row, const std::optional<path>& config_dir,
                                            const std::vector<AgentBinaryHit>& hits) {
    auto instance = describe_instance(row, config_dir, hits);
    // Runs on the calling thread, so the caller may wait for the whole probe limit.
    if (instance.binary_path) instance.version = probe_agent_version(*instance.binary_path);
    return instance;
}

std::vector<records::AgentInstance> detect_agent_instances(const AgentAdapterDescriptor& row) {
    auto instances = unprobed_instances(row);
    probe_versions(instances);
    return instances;
}

std::vector<records::AgentInstance> detect_agents() {
    std::vector<records::AgentInstance> agents;
    for (const auto& row : agent_registry()) {
        auto found = unprobed_instances(row);
        std::move(found.begin(), found.end(), std::back_inserter(agents));
    }
    // Probing waits until every row is appended, because the probes hold references into this
    // vector. It also lets agents of different rows share the wait: three that hang cost about 3
    // seconds, not 9.
    probe_versions(agents);
    return agents;
}

void sort_agents_by_instance_id(std::vector<records::AgentInstance>& agents) {
    // std::string compares its chars as unsigned bytes, so this is byte order.
    std::stable_sort(agents.begin(), agents.end(),
                     [](const auto& a, const auto& b) { return a.instance_id < b.instance_id; });
}

std::vector<records::AgentInstance> detect_agents_sorted() {
    auto agents = detect_agents();
    sort_agents_by_instance_id(agents);
    return agents;
}

std::optional<std::string> probe_agent_version(const std::string& executable, std::chrono::milliseconds limit) {
    constexpr std::size_t kKeep = 64 * 1024;  // a version line is short; the rest is drained unread
    const auto run = platform::run_captured({executable, "--version"}, limit, kKeep);
    // Output printed before a timeout is discarded, so a partial line is not taken for a version.
    // The exit status is not consulted.
    if (!run || run->timed_out) return std::nullopt;
    if (auto version = non_blank(run->out)) return version;
    return non_blank(run->err);
}

}  // namespace orvane_lib::adapters
