// A fresh temporary folder per test with small helpers to build trees (files with modes, links,
// folders), to read them back as one comparable picture, and an FsSteps whose steps a test can
// make fail one by one.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "backend/platform/fs.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/skill_folder.hpp"
#include "backend/sync/folder_ops.hpp"
#include "desktop/logging.hpp"

namespace folders_test {

namespace stdfs = std::filesystem;
namespace pfs = orvane_lib::platform::fs;

// Gives folder tests a private place on disk and a way to make chosen file operations fail.
// FolderTest creates a uniquely named folder before a test and deletes it afterwards; its helpers
// write entries, and read them back as plain values that can be compared. ScriptedSteps is handed
// to the code under test in place of the real steps: it logs a step, asks the test's rule, and
// either returns the rule's error or performs the real operation through its base class. A test
// can then check the error, the order of the steps and what is left on disk.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::log::init({.directory = {}, .console = false});
        dir_ = stdfs::temp_directory_path() / ("quillmere-folders-" + orvane_lib::platform::new_uuid_text());
        stdfs::create_directories(dir_);
        // The canonical form, so expectations about resolved paths hold even when /tmp is a link.
        dir_ = stdfs::canonical(dir_);
    }
    void TearDown() override {
        // A failed cleanup is ignored, so it cannot turn a passing test into a failing one.
        std::error_code ignored;
        stdfs::remove_all(dir_, ignored);
    }

    const stdfs::path& dir() const { return dir_; }
    stdfs::path at(std::string_view rel) const { return dir_ / std::string(rel); }

    static void write(const stdfs::path& file, std::string_view text, std::optional<mode_t> mode = std::nullopt) {
        stdfs::create_directories(file.parent_path());
        // The unnamed stream closes at the end of this statement, so the content is written out
        // before the mode changes.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        // Setting the mode separately keeps the process's umask from trimming it: 0755 stays 0755.
        if (mode) ::chmod(file.c_str(), *mode);
    }
    // A missing file reads as an empty text, so a test that must tell the two apart has to check
    // for existence as well.
    static std::string read(const stdfs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Looks at the entry itself, not at a link's target. The mask drops the file type and keeps
    // the permission, set-id and sticky bits; a missing entry gives 0.
    static mode_t mode_of(const stdfs::path& file) {
        struct stat st {};
        ::lstat(file.c_str(), &st);
        return st.st_mode & 07777;
    }
    // The target is stored as given: a relative one is resolved from the link's own folder, and
    // one that does not exist is accepted. A failure here ends this helper and marks the test as
    // failed, but the test goes on.
    static void link(const stdfs::path& target, const stdfs::path& at) {
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    }
    // A dangling link counts as present here, where std::filesystem::exists would follow it and
    // answer no.
    static bool exists_no_follow(const stdfs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0;
    }

    // Every entry below `root` (links not followed): "d" for a folder, "-> target" for a link, the
    // content for a file.
    static std::map<std::string, std::string> tree(const stdfs::path& root) {
        // The sorted map makes the picture independent of the order in which the system lists
        // entries. A root that cannot be opened gives an empty map.
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (auto it = stdfs::recursive_directory_iterator(root, ec);
             !ec && it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
            const auto rel = it->path().lexically_relative(root).generic_string();
            // Links are asked about first because is_directory follows them: a link to a folder
            // would otherwise be shown as "d".
            if (it->is_symlink()) out[rel] = "-> " + stdfs::read_symlink(it->path()).string();
            else if (it->is_directory()) out[rel] = "d";
            else out[rel] = read(it->path());
        }
        return out;
    }

    // The names in `folder` that start with ".orvane-".
    static std::vector<std::string> hidden_entries(const stdfs::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        // Looks at direct entries only, and a folder that cannot be opened gives an empty list.
        for (const auto& entry : stdfs::directory_iterator(folder, ec)) {
            const auto name = entry.path().filename().string();
            if (name.starts_with(".orvane-")) names.push_back(name);
        }
        return names;
    }

    // Sets the path alone; the size, digest and other fields keep their defaults.
    static orvane_lib::records::ManifestFile file_entry(std::string path) {
        orvane_lib::records::ManifestFile f;
        f.path = std::move(path);
        return f;
    }
    // Without a mode the entry carries none, which is not the same as a mode of 0.
    static orvane_lib::sync::StagedFileContent content(std::string path, std::string_view bytes,
                                                       std::optional<std::uint32_t> mode = std::nullopt) {
        return {std::move(path), std::vector<std::uint8_t>(bytes.begin(), bytes.end()), mode};
    }

private:
    stdfs::path dir_;
};

// Real steps, except where `fail` answers an error for (step name, first path, second path).
// Step names: "create_directories", "rename_noreplace", "rename_replace", "remove_entry",
// "remove_all", "copy_file", "write_file", "create_symlink", "create_dir_symlink".
class ScriptedSteps : public pfs::FsSteps {
public:
    using Rule = std::function<std::optional<std::error_code>(std::string_view step, const stdfs::path& a,
                                                              const stdfs::path& b)>;
    // The rule must be callable, since it is asked at each step; one that returns nullopt
    // throughout turns the class into a plain recorder.
    explicit ScriptedSteps(Rule fail) : fail_(std::move(fail)) {}

    // The rule is asked before anything happens, so a scripted failure leaves the disk untouched
    // by that step. The overrides below follow the same pattern.
    pfs::FsResult<void> create_directories(const stdfs::path& p) const override {
        if (auto e = ask("create_directories", p, {})) return std::unexpected(*e);
        return FsSteps::create_directories(p);
    }
    pfs::FsResult<void> rename_noreplace(const stdfs::path& a, const stdfs::path& b) const override {
        if (auto e = ask("rename_noreplace", a, b)) return std::unexpected(*e);
        return FsSteps::rename_noreplace(a, b);
    }
    pfs::FsResult<void> rename_replace(const stdfs::path& a, const stdfs::path& b) const override {
        if (auto e = ask("rename_replace", a, b)) return std::unexpected(*e);
        return FsSteps::rename_replace(a, b);
    }
    pfs::FsResult<void> remove_entry(const stdfs::path& p) const override {
        if (auto e = ask("remove_entry", p, {})) return std::unexpected(*e);
        return FsSteps::remove_entry(p);
    }
    pfs::FsResult<void> remove_all(const stdfs::path& p) const override {
        if (auto e = ask("remove_all", p, {})) return std::unexpected(*e);
        return FsSteps::remove_all(p);
    }
    pfs::FsResult<void> copy_file(const stdfs::path& a, const stdfs::path& b) const override {
        if (auto e = ask("copy_file", a, b)) return std::unexpected(*e);
        return FsSteps::copy_file(a, b);
    }
    pfs::FsResult<void> write_file(const stdfs::path& p, std::span<const std::uint8_t> bytes,
                                   std::optional<std::uint32_t> mode) const override {
        if (auto e = ask("write_file", p, {})) return std::unexpected(*e);
        return FsSteps::write_file(p, bytes, mode);
    }
    pfs::FsResult<void> create_symlink(const stdfs::path& target, const stdfs::path& at) const override {
        if (auto e = ask("create_symlink", target, at)) return std::unexpected(*e);
        return FsSteps::create_symlink(target, at);
    }
    // This step reports text instead of an error code, so the scripted error is put into words
    // here: permission_denied becomes "Permission denied (os error 13)".
    std::expected<void, std::string> create_dir_symlink(const stdfs::path& target,
                                                        const stdfs::path& at) const override {
        if (auto e = ask("create_dir_symlink", target, at))
            return std::unexpected(std::generic_category().message(e->value()) + " (os error " +
                                   std::to_string(e->value()) + ")");
        return FsSteps::create_dir_symlink(target, at);
    }

    // Logged as "sync_to_disk" (asked with the first file, or the first folder when there is no
    // file); what it was given is kept in synced_files and synced_folders.
    pfs::FsResult<void> sync_to_disk(std::span<const stdfs::path> files,
                                     std::span<const stdfs::path> folders) const override {
        // Recorded before the rule is asked, so the paths are there even when the sync is made to
        // fail. Repeated calls add to the lists.
        synced_files.insert(synced_files.end(), files.begin(), files.end());
        synced_folders.insert(synced_folders.end(), folders.begin(), folders.end());
        const stdfs::path first = !files.empty() ? files.front() : !folders.empty() ? folders.front() : stdfs::path();
        // Logged here instead of through ask, so the line is the bare step name and tests can
        // search for it by equality.
        log.emplace_back("sync_to_disk");
        if (auto e = fail_("sync_to_disk", first, {})) return std::unexpected(*e);
        return FsSteps::sync_to_disk(files, folders);
    }

    // Every step asked, in order, as "step a -> b" with paths' last components.
    mutable std::vector<std::string> log;
    // Mutable because the overridden steps are const but still have to record.
    mutable std::vector<stdfs::path> synced_files;
    mutable std::vector<stdfs::path> synced_folders;

private:
    std::optional<std::error_code> ask(std::string_view step, const stdfs::path& a, const stdfs::path& b) const {
        // Logged before the rule answers, so failed steps appear too. Renaming /t/src to /t/dst
        // gives "rename_noreplace src -> dst"; without a second path the arrow is left out.
        log.push_back(std::string(step) + " " + a.filename().string() +
                      (b.empty() ? "" : " -> " + b.filename().string()));
        return fail_(step, a, b);
    }
    Rule fail_;
};

// These codes carry errno values, which is where the "(os error N)" numbers in the expected texts
// come from.
inline std::error_code err(std::errc e) { return std::make_error_code(e); }

}  // namespace folders_test
