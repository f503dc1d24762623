#include "backend/adapters/detection.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "backend/platform/fs.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/paths.hpp"

extern char** environ;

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

constexpr std::array<EditorExtensionRoot, 5> kEditorRoots{{
    {"vscode", kVscodeFolders},
    {"cursor", kCursorFolders},
    {"windsurf", kWindsurfFolders},
    {"vscodium", kVscodiumFolders},
    {"antigravity", kAntigravityFolders},
}};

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
    return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end(),
                                        [](std::string_view x, std::string_view y) {
                                            const int rx = component_rank(x);
                                            const int ry = component_rank(y);
                                            return rx != ry ? rx < ry : x < y;
                                        });
}

std::string lossy(const path& p) { return text::to_valid_utf8(p.native()); }

bool is_file_followed(const path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_dir_followed(const path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<path> home_folder() {
    auto home = desktop::paths::home_dir();
    if (!home) return std::nullopt;
    return *home;
}

std::optional<AgentBinaryHit> search_path_hit(std::string_view binary) {
    const char* search = std::getenv("PATH");
    if (!search) return std::nullopt;
    std::string_view rest(search);
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // An empty entry would mean the current folder; an agent is never looked for there.
        if (!folder.empty()) {
            for (auto suffix : kPathSuffixes) {
                path candidate = path(std::string(folder)) / (std::string(binary) + std::string(suffix));
                if (is_file_followed(candidate)) return AgentBinaryHit{lossy(candidate), records::DetectionSource::cli()};
            }
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

std::optional<AgentBinaryHit> install_path_hit(const AgentAdapterDescriptor& row) {
    for (auto install : row.install_paths) {
        auto expanded = expand_env_placeholder(install);
        if (expanded && is_file_followed(*expanded))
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
        std::filesystem::directory_iterator it(home / folder / "extensions", ec);
        for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            const path entry = it->path();
            if (!std::string_view(entry.filename().native()).starts_with(probe.prefix)) continue;
            for (auto relative : probe.binary_paths) {
                path candidate = entry / relative;
                if (is_file_followed(candidate)) {
                    found.push_back(std::move(candidate));
                } else if (path with_exe(candidate.native() + ".exe"); is_file_followed(with_exe)) {
                    found.push_back(std::move(with_exe));
                }
            }
        }
    }
    return found;
}

// Reads what is ready on `fd`; false once the stream is at its end or broken.
bool read_some(int fd, std::string& into) {
    constexpr std::size_t kKeep = 64 * 1024;  // a version line is short; the rest is drained unread
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    if (into.size() < kKeep) into.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kKeep - into.size()));
    return true;
}

std::optional<std::string> non_blank(const std::string& bytes) {
    const std::string text = text::to_valid_utf8(bytes);
    const std::string_view trimmed = text::trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

}  // namespace

std::span<const EditorExtensionRoot> editor_extension_roots() { return kEditorRoots; }

std::vector<AgentBinaryHit> locate_agent_binary(const AgentAdapterDescriptor& row) {
    std::vector<AgentBinaryHit> hits;
    if (auto hit = search_path_hit(row.binary)) hits.push_back(std::move(*hit));
    if (auto hit = install_path_hit(row)) hits.push_back(std::move(*hit));
    const auto home = home_folder();
    if (!home) return hits;
    for (const auto& probe : row.extensions) {
        for (const auto& editor : kEditorRoots) {
            auto candidates = extension_candidates(*home, editor, probe);
            if (candidates.empty()) continue;
            // The greatest folder name stands for the newest installed version.
            const auto newest = std::max_element(candidates.begin(), candidates.end(), path_components_less);
            hits.push_back({lossy(*newest), records::DetectionSource::in_ide(std::string(editor.editor))});
        }
    }
    return hits;
}

records::AgentInstance build_agent_instance(const AgentAdapterDescriptor& row, const std::optional<path>& config_dir,
                                            const std::vector<AgentBinaryHit>& hits) {
    records::AgentInstance instance;
    instance.tool_type = std::string(row.tool_type);
    instance.adapter = std::string(row.adapter);
    if (config_dir) {
        const std::string folder = lossy(*config_dir);
        instance.instance_id = instance.tool_type + ":" + folder;
        instance.config_dir = folder;
        if (const path skills = *config_dir / "skills"; is_dir_followed(skills))
            instance.skill_dirs.push_back(lossy(skills));
    } else {
        instance.instance_id = instance.tool_type + ":default";
    }
    if (!hits.empty()) {
        instance.binary_path = hits.front().path;
        instance.version = probe_agent_version(hits.front().path);
    }
    for (const auto& hit : hits) instance.detection_sources.push_back(hit.source);
    return instance;
}

std::vector<records::AgentInstance> detect_agent_instances(const AgentAdapterDescriptor& row) {
    const auto hits = locate_agent_binary(row);
    std::vector<path> candidates;
    if (const auto home = home_folder())
        for (auto dir : row.config_dirs) candidates.push_back(*home / dir);
    if (row.config_dir_env) {
        if (const char* value = std::getenv(std::string(*row.config_dir_env).c_str())) candidates.emplace_back(value);
    }
    std::stable_sort(candidates.begin(), candidates.end(), path_components_less);
    candidates.erase(std::unique(candidates.begin(), candidates.end(), fs::same_path), candidates.end());

    std::vector<records::AgentInstance> instances;
    for (const auto& candidate : candidates)
        if (is_dir_followed(candidate)) instances.push_back(build_agent_instance(row, candidate, hits));
    if (instances.empty() && !hits.empty()) instances.push_back(build_agent_instance(row, std::nullopt, hits));
    return instances;
}

std::vector<records::AgentInstance> detect_agents() {
    std::vector<records::AgentInstance> agents;
    for (const auto& row : agent_registry()) {
        auto found = detect_agent_instances(row);
        std::move(found.begin(), found.end(), std::back_inserter(agents));
    }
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
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return std::nullopt;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a probe that hangs can be ended together with its children.
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);

    std::string program = executable;
    std::string flag = "--version";
    char* argv[] = {program.data(), flag.data(), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
    std::array<int, 2> fds{out[0], err[0]};
    const auto close_all = [&] {
        for (int& fd : fds)
            if (fd >= 0) ::close(fd), fd = -1;
    };
    if (spawned != 0) {
        close_all();
        return std::nullopt;
    }

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::array<std::string, 2> captured;
    bool exited = false;
    const auto reap_if_done = [&] {
        if (exited) return;
        int status = 0;
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        // ECHILD: something else in the process reaped it already, so it has ended all the same.
        exited = reaped == pid || (reaped < 0 && errno == ECHILD);
    };
    while (fds[0] >= 0 || fds[1] >= 0) {
        using std::chrono::milliseconds;
        const auto remaining = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) break;
        std::array<pollfd, 2> waiting{};
        std::array<int, 2> which{};
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i)
            if (fds[i] >= 0) waiting[count] = {fds[i], POLLIN, 0}, which[count++] = i;
        // Once the probe itself has ended, only what it already wrote is collected: a child it left
        // behind may hold the pipes open for much longer.
        const int timeout = exited ? 0 : static_cast<int>(std::min<long long>(remaining.count(), 50));
        const int ready = ::poll(waiting.data(), count, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready == 0 && exited) break;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (!waiting[i].revents) continue;
            const int index = which[i];
            if (!read_some(fds[index], captured[index])) ::close(fds[index]), fds[index] = -1;
        }
        reap_if_done();
    }
    close_all();
    while (!exited && std::chrono::steady_clock::now() < deadline) {
        reap_if_done();
        if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!exited) {
        ::kill(-pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    if (auto version = non_blank(captured[0])) return version;
    return non_blank(captured[1]);
}

}  // namespace orvane_lib::adapters
