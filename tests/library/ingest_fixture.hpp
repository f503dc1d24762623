// A temporary home with one agent's skill folder, a library root beside it and a migrated
// database, plus the helpers the ingest and adoption tests share: skill folders, a picture of a
// tree that shows files, folders and links, and single values read back from the database.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "backend/records/scan.hpp"
#include "tests/db/local_management/db_fixture.hpp"

namespace libtest {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kDemoSkillMd = "---\nname: Demo\nslug: demo-skill\n---\nbody\n";
inline constexpr std::string_view kDemoContentHash = "3c075d31fc2920e1698a6a8c24d2ab58a6062236fb46c09c3aae7f398aa0a548";

inline void write(const stdfs::path& file, std::string_view text) {
    stdfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every entry below `root`, links not followed: "d" for a folder, "-> target" for a link, the
// bytes for a file.
inline std::map<std::string, std::string> tree(const stdfs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(root, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto rel = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink()) out[rel] = "-> " + stdfs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel] = "d";
        else out[rel] = read(it->path());
    }
    return out;
}

// Paths below `root` with a component starting with ".orvane-".
inline std::vector<std::string> orvane_entries(const stdfs::path& root) {
    std::vector<std::string> found;
    for (const auto& [rel, kind] : tree(root)) {
        if (rel.starts_with(".orvane-") || rel.find("/.orvane-") != std::string::npos) found.push_back(rel);
    }
    return found;
}

inline orvane_lib::records::AgentInstance agent(std::string id, std::string tool, std::vector<stdfs::path> dirs) {
    orvane_lib::records::AgentInstance a;
    a.instance_id = std::move(id);
    a.tool_type = std::move(tool);
    for (const auto& d : dirs) a.skill_dirs.push_back(d.string());
    return a;
}

class LibraryTest : public orvane_lib::db::testing::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        home_ = stdfs::canonical(dir()) / "home";
        codex_skills_ = home_ / ".codex" / "skills";
        stdfs::create_directories(codex_skills_);
        library_root_ = home_ / ".agents" / "skills";
        agents_ = {agent("codex:" + (home_ / ".codex").string(), "codex", {codex_skills_})};
    }

    stdfs::path skill(const stdfs::path& folder, std::string_view skill_md = kDemoSkillMd) {
        write(folder / "SKILL.md", skill_md);
        return folder;
    }

    std::int64_t rows(std::string_view table) { return count("SELECT COUNT(*) FROM " + std::string(table)); }

    stdfs::path home_;
    stdfs::path codex_skills_;
    stdfs::path library_root_;
    std::vector<orvane_lib::records::AgentInstance> agents_;
};

}  // namespace libtest
