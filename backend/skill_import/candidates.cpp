/*
 * Scans a folder for skills and describes each one as an import candidate. One root text ties the
 * steps together: it is cut from the front of a skill's path, and what remains names the skill
 * within its source, in the key and in the metadata. A folder import runs the whole sequence here,
 * while a fetch that staged a package calls the scan and the candidate builder itself, with its
 * own key, link and metadata.
 */
#include "backend/skill_import/candidates.hpp"

#include <chrono>

#include "backend/library/spaces/identity_index.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::skill_import {

std::string import_time_now() { return library::rfc3339_utc(std::chrono::system_clock::now()); }

std::expected<std::vector<records::ScannedSkill>, std::string> scan_staged_skills(
    const std::filesystem::path& folder, const adapters::SkillManifestBuilder& manifest) {
    auto scan = adapters::scan_skill_roots({folder.string()}, manifest);
    if (scan.skills.empty()) return std::unexpected(std::string(kNoSkillsText));
    return std::move(scan.skills);
}

// Compares text only, so both arguments must be spelled in the same form; a path that does not
// begin with the root loses nothing but its leading separators. With root "/tmp/pkg",
// "/tmp/pkg/tools/lint" becomes "tools/lint" and "/tmp/pkg" itself becomes empty.
std::string relative_skill_dir(std::string_view skill_path, std::string_view root_text) {
    std::string_view rest = skill_path;
    if (rest.starts_with(root_text)) rest.remove_prefix(root_text.size());
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::string out(rest);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

records::ImportCandidateSkill build_import_candidate(const records::ScannedSkill& skill, std::string_view root_text,
                                                     std::string_view source_key, std::string_view source_url,
                                                     const records::json::Value& source_meta) {
    records::ImportCandidateSkill candidate;
    candidate.dir_path = relative_skill_dir(skill.path, root_text);
    // Skills of one source need distinct keys: under "folder:/work" the skill in "tools/lint" gets
    // "folder:/work#tools/lint", while one at the root keeps the bare key.
    candidate.source_key = candidate.dir_path.empty() ? std::string(source_key)
                                                      : std::string(source_key) + "#" + candidate.dir_path;
    candidate.source_meta = source_meta;
    // Written into the candidate's own copy, so the metadata the caller passes again for the next
    // skill stays without a subpath.
    candidate.source_meta["subpath"] = candidate.dir_path;
    candidate.name = skill.name;
    candidate.slug = skill.slug;
    candidate.description = skill.description;
    candidate.version = skill.version;
    candidate.icon = skill.icon;
    // The cloud keeps the digest of the whole folder (the one an upload sends), so a candidate carries
    // that digest too; a hash of SKILL.md alone would never match an equal skill already in a space.
    // When the folder's manifest could not be built the hash stays absent and nothing is matched by it.
    candidate.content_hash = skill.directory_hash;
    candidate.abs_path = skill.path;
    candidate.source_url = std::string(source_url);
    return candidate;
}

std::expected<records::StagedImportSource, std::string> collect_import_candidates(
    const std::string& folder_text, const adapters::SkillManifestBuilder& manifest) {
    TRY_ASSIGN(skills, scan_staged_skills(folder_text, manifest));
    const std::string root_text = text::path_to_display_string(folder_text);
    // staging_id is left unset here: no staging folder is made for a local import.
    records::StagedImportSource staged;
    staged.source = records::ImportSourceRef{records::FolderImportSource{.path = root_text}};
    staged.source_key = "folder:" + root_text;
    staged.source_meta = records::json::Value::object();
    staged.source_meta["platform"] = "folder";
    staged.source_meta["path"] = root_text;
    staged.source_meta["importedAt"] = import_time_now();
    for (const auto& skill : skills)
        staged.skills.push_back(build_import_candidate(skill, root_text, staged.source_key, "", staged.source_meta));
    return staged;
}

}  // namespace orvane_lib::skill_import
