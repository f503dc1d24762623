// Kills a command at each of its steps and checks what the next start finds.
//
// A prepared home is copied aside once. For every kill point N the home is put back, a child
// process starts the program on it and runs the command through the real dispatcher, and the
// child stops with SIGKILL right after its N-th step: a mutating step of the file-system layer or
// a committed database transaction. A second child then starts the program on what was left (the
// start-up clean-ups run); the parent checks the invariants on disk and in the database; a third
// child runs the command once more. N grows until the command finishes before reaching it.
//
// The points come from one counted run, and another run of the same command can take a commit
// fewer: an update that stores a row again unchanged (a time stamp of the same second) writes
// nothing to the log. A run that answers success before its point is checked as a killed one is.
//
// The children start their own hosts after the fork, so the parent never holds a thread that a
// fork would leave half-copied. QUILLMERE_CRASH_ALL=1 runs every kill point; otherwise a command
// with more than kSampledPoints points is sampled evenly (its first and last points included).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "backend/db/connection.hpp"
#include "backend/lib/builder.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/step_observer.hpp"
#include "backend/records/json/value.hpp"
#include "desktop/headless_host.hpp"
#include "desktop/logging.hpp"
#include "tests/support/temp_home.hpp"

namespace crashtest {

namespace stdfs = std::filesystem;
using Json = orvane_lib::records::json::Value;

inline constexpr std::size_t kSampledPoints = 24;

// The child's step counter. Only the child that runs the command arms it.
inline std::atomic<long> steps_taken{0};
inline std::atomic<long> kill_after{0};
inline std::atomic<bool> armed{false};

inline void count_step() {
    if (!armed.load()) return;
    const long n = steps_taken.fetch_add(1) + 1;
    if (n == kill_after.load()) ::raise(SIGKILL);
}

inline int on_wal_commit(void*, sqlite3*, const char*, int) {
    count_step();
    return SQLITE_OK;
}

// The hook after a commit is the WAL hook, which the connection resets to its automatic
// checkpoint when it opens; the hook before each commit puts ours back in time for that commit.
inline int before_commit(void* db) {
    sqlite3_wal_hook(static_cast<sqlite3*>(db), on_wal_commit, nullptr);
    return 0;
}

// Every connection the child opens counts its commits as steps.
inline int install_commit_counter(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_commit_hook(db, before_commit, db);
    return SQLITE_OK;
}

inline void install_counters() {
    orvane_lib::platform::fs::set_step_observer(&count_step);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install_commit_counter));
}

// Runs `body` in a child process and returns its wait status. The child never returns to the
// test framework.
inline int in_child(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 100;
        try {
            code = body();
        } catch (...) {
            code = 101;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

inline bool hidden_component(const stdfs::path& p) {
    for (const auto& part : p)
        if (part.string().starts_with(".orvane-")) return true;
    return false;
}

// Regular files under `root` (links not followed), keyed by path relative to root.
inline std::map<std::string, std::string> files_under(const stdfs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(root, stdfs::directory_options::skip_permission_denied, ec);
         it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        out[stdfs::relative(it->path(), root).string()] = std::string(std::istreambuf_iterator<char>(in),
                                                                      std::istreambuf_iterator<char>());
    }
    return out;
}

// The program's own hidden folders, which stay; what is inside staging and backups does not.
inline bool lasting_folder(const std::string& name) {
    return name == ".orvane-index" || name == ".orvane-snapshots" || name == ".orvane-staging" ||
           name == ".orvane-backups" || name == ".orvane-device";
}

// Staged, parked or backed-up entries under root (links not followed): names starting with
// ".orvane-" other than the lasting folders, and anything inside staging or backups. Snapshots
// are left to the caller, who knows which are recorded.
inline std::vector<std::string> hidden_entries(const stdfs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(root, stdfs::directory_options::skip_permission_denied, ec);
         it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto name = it->path().filename().string();
        const auto parent = it->path().parent_path().filename().string();
        const bool staged = parent == ".orvane-staging" || parent == ".orvane-backups" ||
                            (name.starts_with(".orvane-") && !lasting_folder(name));
        if (staged) out.push_back(it->path().string());
        if (staged || name == ".orvane-snapshots" || name == ".orvane-index") it.disable_recursion_pending();
    }
    return out;
}

// Snapshot folders that no row records.
inline std::vector<std::string> unrecorded_snapshots(const stdfs::path& library_root, orvane_lib::db::Connection& c) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : stdfs::directory_iterator(library_root / ".orvane-snapshots", ec)) {
        auto recorded = c.query_value<std::int64_t>(
            "SELECT COUNT(*) FROM local_download_snapshots WHERE snapshot_path = ?1", entry.path().string());
        if (!recorded || *recorded == 0) out.push_back(entry.path().string());
    }
    return out;
}

struct Scenario {
    std::string command;
    Json args;
    // When set, run (not counted) in the same process before each run of the command, giving its
    // arguments: a step the command needs from earlier in that process's life.
    std::function<Json(desktop::HeadlessHost&)> before_run = nullptr;
    // Files of the prepared home the command may delete, once the database says it committed.
    std::function<bool(orvane_lib::db::Connection&, const std::string& relative)> may_be_gone =
        [](orvane_lib::db::Connection&, const std::string&) { return false; };
    // Checked after the command ran once more; an empty text means the state is whole.
    std::function<std::string(orvane_lib::db::Connection&)> finished = [](orvane_lib::db::Connection&) {
        return std::string();
    };
    // Hidden entries the command leaves on purpose (a folder it keeps aside at the user's word).
    std::function<bool(const std::string& path)> kept = [](const std::string&) { return false; };
    // Asked of the started program after the kill (`rerun` false) and after the command ran once
    // more (`rerun` true): whether what it answers is whole.
    std::function<bool(desktop::HeadlessHost&, bool rerun)> probe = [](desktop::HeadlessHost&, bool) { return true; };
};

struct Outcome {
    long kill_points = 0;
    long runs = 0;
    long finished_before_point = 0;
    std::vector<std::string> faults;
};

class CrashHarness {
public:
    explicit CrashHarness(testsupport::TempHome& home) : home_(home) {
        snapshot_ = home_.root().string() + "-prepared";
        stdfs::remove_all(snapshot_);
    }
    ~CrashHarness() {
        std::error_code ec;
        stdfs::remove_all(snapshot_, ec);
    }
    CrashHarness(const CrashHarness&) = delete;
    CrashHarness& operator=(const CrashHarness&) = delete;

    stdfs::path home() const { return stdfs::weakly_canonical(home_.home()); }
    stdfs::path app_data() const { return home_.app_data(); }

    // Runs `prepare` against a started program in a child and keeps the home it leaves.
    bool prepare(const std::function<bool(desktop::HeadlessHost&)>& prepare) {
        const int status = in_child([&] {
            desktop::HeadlessHost host;
            if (!host.start(orvane_lib::lib::make_builder())) return 1;
            return prepare(host) ? 0 : 2;
        });
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
        stdfs::remove_all(snapshot_);
        stdfs::copy(home_.root(), snapshot_, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
        before_ = files_under(home());
        return true;
    }

    static desktop::Reply call(desktop::HeadlessHost& host, const std::string& command, const Json& args) {
        desktop::Payload payload;
        payload.body = args;
        return host.invoke(command, std::move(payload), "main", std::chrono::seconds(60)).value_or(desktop::Reply{});
    }

    orvane_lib::db::Connection database() const {
        auto c = orvane_lib::db::Connection::open(home_.app_data() / "orvane.db");
        if (!c) throw std::runtime_error("database: " + c.error().to_string());
        return std::move(*c);
    }

    Outcome run(const Scenario& s) {
        Outcome outcome;
        const long total = count_steps(s);
        outcome.kill_points = total;
        for (long n : kill_points(total)) {
            restore();
            const int status = in_child([&] {
                install_counters();
                desktop::HeadlessHost host;
                if (!host.start(orvane_lib::lib::make_builder())) return 1;
                const auto args = arguments(s, host);
                kill_after = n;
                armed = true;
                const auto reply = call(host, s.command, args);
                armed = false;
                return reply.ok ? kFinishedBeforePoint : 3;
            });
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == kFinishedBeforePoint)) {
                outcome.faults.push_back("kill point " + std::to_string(n) + ": the command did not stop there (" +
                                         std::to_string(status) + ")");
                continue;
            }
            ++(killed ? outcome.runs : outcome.finished_before_point);
            check_after_kill(s, n, outcome.faults);
        }
        return outcome;
    }

    // Kills the program's own start at each of its steps, from the prepared home; then a second
    // start runs, the rows and the journal are checked, and `check` is asked of the home (an empty
    // text when whole).
    Outcome run_start(const std::function<std::string()>& check) {
        Outcome outcome;
        restore();
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return outcome;
        const int counted = in_child([&] {
            ::close(pipe_fds[0]);
            install_counters();
            desktop::HeadlessHost host;
            armed = true;
            const bool started = static_cast<bool>(host.start(orvane_lib::lib::make_builder()));
            armed = false;
            const long n = steps_taken.load();
            (void)::write(pipe_fds[1], &n, sizeof n);
            return started ? 0 : 1;
        });
        ::close(pipe_fds[1]);
        if (::read(pipe_fds[0], &outcome.kill_points, sizeof outcome.kill_points) !=
            static_cast<ssize_t>(sizeof outcome.kill_points))
            outcome.kill_points = 0;
        ::close(pipe_fds[0]);
        EXPECT_TRUE(WIFEXITED(counted) && WEXITSTATUS(counted) == 0)
            << "the program does not start (" << counted << ")";
        for (long n : kill_points(outcome.kill_points)) {
            restore();
            const auto at = "kill point " + std::to_string(n) + ": ";
            const int status = in_child([&] {
                install_counters();
                desktop::HeadlessHost host;
                kill_after = n;
                armed = true;
                (void)host.start(orvane_lib::lib::make_builder());
                return 0;
            });
            if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
                outcome.faults.push_back(at + "the start did not stop there");
                continue;
            }
            ++outcome.runs;
            const int again = in_child([&] {
                desktop::HeadlessHost host;
                return host.start(orvane_lib::lib::make_builder()) ? 0 : 1;
            });
            if (!WIFEXITED(again) || WEXITSTATUS(again) != 0) {
                outcome.faults.push_back(at + "the program does not start again");
                continue;
            }
            {
                auto c = database();
                check_rows(c, at, outcome.faults);
                check_journal(c, at, outcome.faults);
            }
            if (auto verdict = check(); !verdict.empty()) outcome.faults.push_back(at + verdict);
        }
        return outcome;
    }

private:
    // The exit code of a child whose command answered success before its kill point.
    static constexpr int kFinishedBeforePoint = 9;

    static Json arguments(const Scenario& s, desktop::HeadlessHost& host) {
        return s.before_run ? s.before_run(host) : s.args;
    }

    // The number of steps of one whole run, from the prepared home.
    long count_steps(const Scenario& s) {
        restore();
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return 0;
        const int status = in_child([&] {
            ::close(pipe_fds[0]);
            install_counters();
            desktop::HeadlessHost host;
            if (!host.start(orvane_lib::lib::make_builder())) return 1;
            const auto args = arguments(s, host);
            armed = true;
            auto reply = call(host, s.command, args);
            armed = false;
            const long n = steps_taken.load();
            (void)::write(pipe_fds[1], &n, sizeof n);
            return reply.ok ? 0 : 3;
        });
        ::close(pipe_fds[1]);
        long n = 0;
        if (::read(pipe_fds[0], &n, sizeof n) != static_cast<ssize_t>(sizeof n)) n = 0;
        ::close(pipe_fds[0]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << s.command << " does not complete from the prepared home (status " << status << ")";
        return n;
    }

    static std::vector<long> kill_points(long total) {
        std::vector<long> points;
        const char* all = std::getenv("QUILLMERE_CRASH_ALL");
        if ((all && std::string(all) == "1") || total <= static_cast<long>(kSampledPoints)) {
            for (long n = 1; n <= total; ++n) points.push_back(n);
            return points;
        }
        std::set<long> chosen;
        for (std::size_t i = 0; i < kSampledPoints; ++i)
            chosen.insert(1 + static_cast<long>(i) * (total - 1) / static_cast<long>(kSampledPoints - 1));
        return {chosen.begin(), chosen.end()};
    }

    void restore() {
        std::error_code ec;
        stdfs::remove_all(home_.root(), ec);
        stdfs::copy(snapshot_, home_.root(), stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
    }

    // Every user file is still readable outside the hidden folders, unless the command was
    // allowed to delete it and committed.
    void check_files(const Scenario& s, orvane_lib::db::Connection& c, const std::string& at,
                     std::vector<std::string>& faults) const {
        std::map<std::string, std::multiset<std::string>> visible;
        for (const auto& [rel, bytes] : files_under(home()))
            if (!hidden_component(rel)) visible[stdfs::path(rel).filename().string()].insert(bytes);
        for (const auto& [rel, bytes] : before_) {
            if (hidden_component(rel)) continue;
            auto found = visible.find(stdfs::path(rel).filename().string());
            if (found != visible.end() && found->second.contains(bytes)) continue;
            if (s.may_be_gone(c, rel)) continue;
            faults.push_back(at + "lost " + rel);
        }
    }

    // The rows and the folders agree both ways, and no row names a hidden entry.
    void check_rows(orvane_lib::db::Connection& c, const std::string& at, std::vector<std::string>& faults) const {
        auto library_rows = c.query_value<std::optional<std::string>>(
            "SELECT group_concat(rel_path, char(10)) FROM library_skills");
        if (library_rows && *library_rows) {
            std::istringstream lines(**library_rows);
            for (std::string rel; std::getline(lines, rel);)
                if (!stdfs::is_directory(home() / ".agents" / "skills" / rel))
                    faults.push_back(at + "library row without its folder: " + rel);
        }
        std::error_code ec;
        const auto spaces = home() / ".agents" / "skills" / ".spaces";
        for (const auto& space : stdfs::directory_iterator(spaces, ec)) {
            for (const auto& folder : stdfs::directory_iterator(space.path(), ec)) {
                const auto rel = ".spaces/" + space.path().filename().string() + "/" +
                                 folder.path().filename().string();
                auto rows = c.query_value<std::int64_t>("SELECT COUNT(*) FROM library_skills WHERE rel_path = ?1", rel);
                if (!rows || *rows == 0) faults.push_back(at + "space folder without its row: " + rel);
            }
        }
        auto hidden_targets = c.query_value<std::int64_t>(
            "SELECT COUNT(*) FROM skill_deployments WHERE target_path LIKE '%/.orvane-%'");
        if (hidden_targets && *hidden_targets > 0) faults.push_back(at + "a deployment targets a hidden name");
    }

    // No journal row is left open, and a failed one says why.
    static void check_journal(orvane_lib::db::Connection& c, const std::string& at, std::vector<std::string>& faults) {
        auto open_rows = c.query_value<std::int64_t>(
            "SELECT COUNT(*) FROM library_operations WHERE status = 'pending'");
        if (!open_rows || *open_rows > 0) faults.push_back(at + "a journal row is left open");
        auto unexplained = c.query_value<std::int64_t>(
            "SELECT COUNT(*) FROM library_operations WHERE status = 'failed' AND IFNULL(last_error, '') = ''");
        if (!unexplained || *unexplained > 0) faults.push_back(at + "a failed journal row has no reason");
    }

    // The command runs again to its end and leaves nothing hidden behind.
    void check_rerun(const Scenario& s, const std::string& at, std::vector<std::string>& faults) {
        const int again = in_child([&] {
            desktop::HeadlessHost host;
            if (!host.start(orvane_lib::lib::make_builder())) return 1;
            (void)call(host, s.command, arguments(s, host));
            return s.probe(host, true) ? 0 : 7;
        });
        if (WIFEXITED(again) && WEXITSTATUS(again) == 7) {
            faults.push_back(at + "the probe fails after the rerun");
        } else if (!WIFEXITED(again) || WEXITSTATUS(again) != 0) {
            faults.push_back(at + "the command does not run again");
            return;
        }
        for (const auto& entry : hidden_entries(home()))
            if (!s.kept(entry)) faults.push_back(at + "left behind " + entry);
        auto c = database();
        for (const auto& entry : unrecorded_snapshots(home() / ".agents" / "skills", c))
            faults.push_back(at + "unrecorded snapshot " + entry);
        if (auto verdict = s.finished(c); !verdict.empty()) faults.push_back(at + verdict);
    }

    void check_after_kill(const Scenario& s, long n, std::vector<std::string>& faults) {
        const auto at = "kill point " + std::to_string(n) + ": ";
        const int started = in_child([&] {
            desktop::HeadlessHost host;
            if (!host.start(orvane_lib::lib::make_builder())) return 1;
            return s.probe(host, false) ? 0 : 7;
        });
        if (WIFEXITED(started) && WEXITSTATUS(started) == 7) {
            faults.push_back(at + "the probe fails after the start");
        } else if (!WIFEXITED(started) || WEXITSTATUS(started) != 0) {
            faults.push_back(at + "the program does not start");
            return;
        }
        {
            auto c = database();
            check_files(s, c, at, faults);
            check_rows(c, at, faults);
            check_journal(c, at, faults);
        }
        check_rerun(s, at, faults);
    }

    testsupport::TempHome& home_;
    stdfs::path snapshot_;
    std::map<std::string, std::string> before_;
};

}  // namespace crashtest
