#include "backend/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <string>
#include <thread>

#include "backend/platform/fd.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/system_path.hpp"
#include "backend/text/try.hpp"

extern char** environ;

namespace orvane_lib::platform {
namespace {

// Reads what is ready on `fd`, keeping at most `keep` bytes in `into`; false once the stream is at
// its end or broken.
bool read_some(const Fd& fd, std::string& into, std::size_t keep) {
    char buffer[4096];
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) return false;
    if (into.size() < keep) into.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), keep - into.size()));
    return true;
}

// The argument vector for exec, ending in a null pointer; pointers into `argv`, which must outlive
// it. An argument holding a NUL would reach the program cut short (a path naming its parent).
std::expected<std::vector<char*>, std::error_code> argument_vector(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        TRY_ASSIGN(arg, system_path(a));
        args.push_back(const_cast<char*>(arg));
    }
    args.push_back(nullptr);
    return args;
}

// A started child and what is known of its end.
struct Child {
    pid_t pid;
    int status = 0;
    bool exited = false;
    bool have_status = false;

    void reap_if_done() {
        if (exited) return;
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        have_status = reaped == pid;
        // ECHILD: something else in the process reaped it already, so it has ended all the same.
        exited = have_status || (reaped < 0 && errno == ECHILD);
    }
};

// How a started program is placed: in a session of its own (it outlives our terminal) or in a
// process group of its own (it can be ended together with its children).
enum class Placement { own_session, own_group };

// Starts `args` with standard input from /dev/null, standard output and error on `out` and `err`
// (/dev/null where -1), none of our other descriptors and default signal handling. With
// `search_path` the program is looked up in PATH. The error is errno's number.
std::expected<pid_t, int> spawn_child(const std::vector<char*>& args, int out, int err, Placement placement,
                                      bool search_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, 2);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Descriptors opened elsewhere without O_CLOEXEC (by libraries, or by another thread between
    // its open and fcntl) would otherwise leak into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigset_t all_signals;
    sigemptyset(&no_signals);
    sigfillset(&all_signals);
    const short placed = placement == Placement::own_session ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attributes, static_cast<short>(placed | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    if (placement == Placement::own_group) posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);
    pid_t pid = -1;
    const int spawned = search_path ? ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ)
                                    : ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return std::unexpected(spawned);
    return pid;
}

}  // namespace

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::unexpected(os_error_text(EINVAL));
    // Everything the children need is prepared before fork: after it only async-signal-safe calls.
    // An argument holding a NUL would reach the program cut short (a path naming its parent).
    TRY_ASSIGN(args, argument_vector(argv));

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(last_os_error_text());

    pid_t child = ::fork();
    if (child < 0) {
        auto error = last_os_error_text();
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return std::unexpected(error);
    }
    if (child == 0) {
        // The intermediate child exits at once, so the program is adopted by init and reaped there.
        ::close(pipe_fds[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execvp(args[0], args.data());
            int err = errno;
            (void)!::write(pipe_fds[1], &err, sizeof err);
            ::_exit(127);
        }
        if (grandchild < 0) {
            int err = errno;
            (void)!::write(pipe_fds[1], &err, sizeof err);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    while ((n = ::read(pipe_fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(pipe_fds[0]);
    // A closed pipe without data means exec succeeded (the write end closed on exec).
    if (n == static_cast<ssize_t>(sizeof err)) return std::unexpected(os_error_text(err));
    return {};
}

std::expected<void, std::string> run_launcher(const std::vector<std::string>& argv, std::chrono::milliseconds wait) {
    if (argv.empty()) return std::unexpected(os_error_text(EINVAL));
    TRY_ASSIGN(args, argument_vector(argv));
    // Its standard error goes to a file in memory, not a pipe: what it starts inherits the
    // descriptor and may write to it long after we stopped reading, where a pipe would kill it.
    Fd errors(::memfd_create("launcher-stderr", MFD_CLOEXEC));
    if (!errors.ok()) return std::unexpected(last_os_error_text());

    // A session of its own, as a detached program: closing our terminal does not end what it starts.
    const auto spawned = spawn_child(args, -1, errors.get(), Placement::own_session, true);
    if (!spawned) return std::unexpected(os_error_text(spawned.error()));
    const pid_t pid = *spawned;

    Child child{pid};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (child.reap_if_done(); !child.exited && std::chrono::steady_clock::now() < deadline; child.reap_if_done())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!child.exited) {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return {};
    }
    if (!child.have_status || (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)) return {};

    std::string text(4096, '\0');
    const ssize_t got = ::pread(errors.get(), text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (!text.empty()) return std::unexpected(text);
    if (WIFEXITED(child.status)) return std::unexpected("exit status " + std::to_string(WEXITSTATUS(child.status)));
    return std::unexpected("signal " + std::to_string(WTERMSIG(child.status)));
}

namespace {

// Starts `argv` in a process group of its own, standard input from /dev/null, standard output and
// error into `writers`; no other descriptor of ours reaches it. The error is errno's number.
std::expected<pid_t, int> spawn_into(const std::vector<std::string>& argv, const std::array<Fd, 2>& writers) {
    auto args = argument_vector(argv);
    if (!args) return std::unexpected(args.error().value());
    // A group of its own, so that a child that hangs can be ended together with its children.
    return spawn_child(*args, writers[0].get(), writers[1].get(), Placement::own_group, false);
}

// Reads both pipes until they close, the child has ended and nothing more is ready, or the
// deadline passes.
void read_until_closed(std::array<Fd, 2>& readers, const std::array<std::string*, 2>& captured, std::size_t keep,
                       std::chrono::steady_clock::time_point deadline, Child& child) {
    while (readers[0].ok() || readers[1].ok()) {
        using std::chrono::milliseconds;
        const auto remaining = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) return;
        std::array<pollfd, 2> waiting{};
        std::array<std::size_t, 2> which{};
        nfds_t count = 0;
        for (std::size_t i = 0; i < 2; ++i)
            if (readers[i].ok()) waiting[count] = {readers[i].get(), POLLIN, 0}, which[count++] = i;
        const int wait_ms = child.exited ? 0 : static_cast<int>(std::min<long long>(remaining.count(), 50));
        const int ready = ::poll(waiting.data(), count, wait_ms);
        if (ready < 0 && errno != EINTR) return;
        if (ready == 0 && child.exited) return;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (!waiting[i].revents) continue;
            const std::size_t index = which[i];
            if (!read_some(readers[index], *captured[index], keep)) readers[index].reset();
        }
        child.reap_if_done();
    }
}

}  // namespace

std::expected<CapturedRun, std::string> run_captured(const std::vector<std::string>& argv,
                                                     std::chrono::milliseconds timeout, std::size_t keep) {
    if (argv.empty()) return std::unexpected(os_error_text(EINVAL));
    std::array<Fd, 2> readers;  // standard output, standard error
    std::array<Fd, 2> writers;
    for (std::size_t i = 0; i < 2; ++i) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(last_os_error_text());
        readers[i].reset(ends[0]);
        writers[i].reset(ends[1]);
    }

    const auto spawned = spawn_into(argv, writers);
    for (auto& w : writers) w.reset();
    if (!spawned) return std::unexpected(os_error_text(spawned.error()));
    const pid_t pid = *spawned;

    CapturedRun run;
    std::array<std::string*, 2> captured{&run.out, &run.err};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Child child{pid};
    read_until_closed(readers, captured, keep, deadline, child);
    for (auto& r : readers) r.reset();
    while (!child.exited && std::chrono::steady_clock::now() < deadline) {
        child.reap_if_done();
        if (!child.exited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!child.exited) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &child.status, 0) < 0 && errno == EINTR) {
        }
        run.timed_out = true;
        return run;
    }
    if (child.have_status && WIFEXITED(child.status)) run.exit_code = WEXITSTATUS(child.status);
    return run;
}

}  // namespace orvane_lib::platform
