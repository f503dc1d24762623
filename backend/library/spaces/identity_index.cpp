/*
 * Keeps the per-folder claim files in step with the attribution rows of the database. Rows become
 * claims through claim_from_attribution, and each change to a file is a load, an edit of one
 * owner's claims and a write through write_identity_index_file. The load state decides what may
 * happen: a missing file can be created, a loaded one edited, an unusable one is left alone. A
 * full refresh first upserts the current claims and then strips the owner from the remaining
 * files, and that order matters because the sweep skips what was just written.
 */
#include "backend/library/spaces/identity_index.hpp"

#include <ctime>

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "backend/db/local_management/attributions_repo.hpp"
#include "backend/db/local_management/library_skills_repo.hpp"
#include "backend/library/core/message_texts.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/json/codec.hpp"
#include "backend/text/display_path.hpp"
#include "backend/text/try.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::library {
namespace fs = platform::fs;
using std::filesystem::path;

namespace {

// The name of an index file being written, before it is renamed over the index file.
constexpr std::string_view kTemporaryPrefix = "tmp-";

auto identity_log() { return desktop::log::target("orvane_lib::library"); }

// A segment becomes a folder or file name under the claims folder, so a workspace of ".." would
// otherwise lead out of it. "/" needs no test because the caller has already split on it.
bool valid_index_segment(std::string_view segment) {
    return !segment.empty() && segment != "." && segment != ".." && segment.find('\\') == std::string_view::npos;
}

// The key under which an index file is recognised in the sweep: its canonical path when it
// exists, so a file reached through a folder link still matches the path it was written under.
std::string file_identity(const path& file) {
    if (auto canonical = fs::canonicalize(file)) return canonical->native();
    // Reached when the path cannot be resolved, for example because no file is there; the spelling
    // is then only tidied, "a/./b.json" becoming "a/b.json".
    return file.lexically_normal().native();
}

// The claim's time is the `now` passed in, not a time from the row, so a batch can give all its
// claims the same one.
records::IndexClaim claim_from_attribution(std::string_view owner_user_id, std::string_view library_skill_id,
                                           const records::LibrarySkillAttribution& row, const std::string& now) {
    return records::IndexClaim{
        .owner_user_id = std::string(owner_user_id),
        .library_skill_id = std::string(library_skill_id),
        .cloud_skill_id = row.cloud_skill_id,
        .workspace_id = row.workspace_id,
        .workspace_type = row.workspace_type,
        .base_version = row.base_version,
        .base_hash = row.base_hash,
        .latest_cloud_version = row.latest_cloud_version,
        .latest_cloud_hash = row.latest_cloud_hash,
        .listing_hash = row.listing_hash,
        .updated_at = now,
    };
}

// Drops the owner's claims from a loaded file and writes it, or deletes it when no claim is left;
// a file without the owner's claims is not touched.
std::expected<void, std::string> strip_owner_claims(const path& index_file, records::IndexFile file,
                                                    std::string_view owner_user_id) {
    // Comparing the counts tells whether anything was erased, which spares files without this
    // owner a needless rewrite.
    const auto before = file.claims.size();
    std::erase_if(file.claims, [&](const records::IndexClaim& c) { return c.owner_user_id == owner_user_id; });
    if (file.claims.size() == before) return {};
    if (!file.claims.empty()) return write_identity_index_file(index_file, file);
    if (auto removed = fs::remove_entry(index_file); !removed)
        return std::unexpected(fmt::format("无法清理索引文件 {}: {}", shown(index_file), os_text(removed.error())));
    return {};
}

void warn_unusable(const path& index_file, const IndexFileLoad& load) {
    identity_log()->warn("identity index file {} is unreadable or of another schema version, left unchanged: {}",
                         shown(index_file), load.problem);
}

// Depth first: a subfolder's files are added at the point where the subfolder appears in the
// listing. The canonical path is marked as visited before descending, so a link back to a parent
// ends there. Folders that cannot be resolved or listed contribute nothing. Half-written "tmp-"
// files have no ".json" extension and are therefore not collected.
void list_index_files_into(const path& folder, std::unordered_set<std::string>& visited, std::vector<path>& out) {
    auto canonical = fs::canonicalize(folder);
    if (!canonical || !visited.insert(canonical->native()).second) return;
    auto listing = fs::list_dir(folder);
    if (!listing) return;
    for (const auto& entry : listing->entries) {
        const path item = folder / entry.name;
        if (fs::is_directory_followed(item)) {
            list_index_files_into(item, visited, out);
            continue;
        }
        if (fs::is_file_followed(item) && path(entry.name).extension() == ".json") out.push_back(item);
    }
}

}  // namespace

std::optional<path> identity_index_path(const path& library_root, std::string_view rel_path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = rel_path.find('/', start);
        segments.push_back(
            rel_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (segments.size() != 3 || segments[0] != ".spaces" || !valid_index_segment(segments[1]) ||
        !valid_index_segment(segments[2]))
        return std::nullopt;
    return library_root / ".orvane-index" / "claims" / std::string(segments[1]) / (std::string(segments[2]) + ".json");
}

IndexFileLoad load_identity_index_file(const path& index_file) {
    auto text = fs::read_file(index_file);
    if (!text) {
        // Only "not found" counts as Missing. Any other read error must be Unusable, or an upsert
        // would take the file for absent and write a new one over the other owners' claims.
        if (fs::is_not_found(text.error())) return {};
        return {IndexFileLoad::State::Unusable, {}, os_text(text.error())};
    }
    auto file = records::json::from_json_text<records::IndexFile>(*text);
    if (!file) return {IndexFileLoad::State::Unusable, {}, file.error()};
    // Checked after parsing, so text that does not parse is reported with the parser's message and
    // a foreign version with its number.
    if (file->schema_version != records::index_schema_version)
        return {IndexFileLoad::State::Unusable, {}, fmt::format("schemaVersion {}", file->schema_version)};
    return {IndexFileLoad::State::Loaded, std::move(*file), {}};
}

std::optional<records::IndexFile> read_identity_index_file(const path& index_file) {
    auto load = load_identity_index_file(index_file);
    if (load.state != IndexFileLoad::State::Loaded) return std::nullopt;
    return std::move(load.file);
}

std::optional<records::IndexClaim> read_owner_index_claim(const path& library_root, std::string_view rel_path,
                                                          std::string_view owner_user_id) {
    auto index_file = identity_index_path(library_root, rel_path);
    if (!index_file) return std::nullopt;
    auto file = read_identity_index_file(*index_file);
    if (!file) return std::nullopt;
    // The match is moved out of a file loaded just for this call, so nothing shared is changed.
    for (auto& claim : file->claims)
        if (claim.owner_user_id == owner_user_id) return std::move(claim);
    return std::nullopt;
}

std::expected<void, std::string> write_identity_index_file(const path& index_file, const records::IndexFile& file) {
    // A bare file name has no parent; directory creation is then skipped and the temporary file
    // goes to the working directory, beside its target.
    const path parent = fs::parent_of(index_file).value_or(path());
    if (!parent.empty()) {
        if (auto made = fs::create_directories(parent); !made)
            return std::unexpected(fmt::format("无法创建索引目录 {}: {}", shown(parent), os_text(made.error())));
    }
    const std::string text = records::json::to_json_pretty(file);
    // A fresh UUID for each write keeps two writes in one folder from using the same temporary
    // name. The file lies beside its target so that the rename stays within one folder.
    const path temporary = parent / (std::string(kTemporaryPrefix) + platform::new_uuid_text());
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (auto written = fs::write_file(temporary, bytes, std::nullopt); !written)
        return std::unexpected(fmt::format("无法写入索引临时文件 {}: {}", shown(temporary), os_text(written.error())));
    // The old index file stays in place until this rename, so a failure before it leaves the
    // previous claims readable. The result of deleting the temporary file is ignored, so that the
    // caller gets the rename's error.
    if (auto replaced = fs::rename_replace(temporary, index_file); !replaced) {
        (void)fs::remove_entry(temporary);
        return std::unexpected(fmt::format("无法替换索引文件 {}: {}", shown(index_file), os_text(replaced.error())));
    }
    return {};
}

// Looks exactly one level down, in claims/<workspace>, where the index files and their temporary
// siblings are written. Folders that cannot be listed are passed over, and a file that cannot be
// deleted is simply not counted.
std::size_t remove_interrupted_index_writes(const path& library_root) {
    const path claims = library_root / ".orvane-index" / "claims";
    auto spaces = fs::list_dir(claims);
    if (!spaces) return 0;
    // The text form of a UUID has 32 hex digits and 4 hyphens; with the 4 characters of the prefix
    // a matching name has 40.
    constexpr std::size_t kUuidLength = 36;
    std::size_t removed = 0;
    for (const auto& space : spaces->entries) {
        if (space.type != fs::EntryType::Directory) continue;
        auto files = fs::list_dir(claims / space.name);
        if (!files) continue;
        for (const auto& entry : files->entries) {
            const bool temporary = entry.type == fs::EntryType::File && entry.name.starts_with(kTemporaryPrefix) &&
                                   entry.name.size() == kTemporaryPrefix.size() + kUuidLength;
            if (temporary && fs::remove_entry(claims / space.name / entry.name)) ++removed;
        }
    }
    return removed;
}

// A rel path without an index file counts as success with nothing written, so callers need not
// filter their skills first.
std::expected<void, std::string> upsert_index_claim(const path& library_root, std::string_view rel_path,
                                                    const records::IndexClaim& claim) {
    auto index_file = identity_index_path(library_root, rel_path);
    if (!index_file) return {};
    auto load = load_identity_index_file(*index_file);
    if (load.state == IndexFileLoad::State::Unusable) {
        warn_unusable(*index_file, load);
        return {};
    }
    records::IndexFile file = load.state == IndexFileLoad::State::Loaded ? std::move(load.file) : records::IndexFile{};
    // Set on each write, so the path stored in the file agrees with the folder it was written for.
    file.rel_path = std::string(rel_path);
    // Erasing before adding leaves exactly one claim for this owner, even if the file held
    // several.
    std::erase_if(file.claims, [&](const records::IndexClaim& c) { return c.owner_user_id == claim.owner_user_id; });
    file.claims.push_back(claim);
    // The order no longer depends on who wrote last: a file with owners "a" and "c" that gains "b"
    // becomes a, b, c.
    std::stable_sort(
        file.claims.begin(), file.claims.end(),
        [](const records::IndexClaim& a, const records::IndexClaim& b) { return a.owner_user_id < b.owner_user_id; });
    return write_identity_index_file(*index_file, file);
}

std::expected<void, std::string> remove_index_claims(const path& library_root, std::string_view rel_path,
                                                     std::string_view owner_user_id) {
    auto index_file = identity_index_path(library_root, rel_path);
    if (!index_file) return {};
    auto load = load_identity_index_file(*index_file);
    // Missing and Unusable both end here as success, and unlike the upsert this gives no warning
    // for an unusable file.
    if (load.state != IndexFileLoad::State::Loaded) return {};
    return strip_owner_claims(*index_file, std::move(load.file), owner_user_id);
}

std::vector<path> list_index_files(const path& folder) {
    std::unordered_set<std::string> visited;
    std::vector<path> files;
    list_index_files_into(folder, visited, files);
    return files;
}

std::expected<std::vector<IndexClaimUpdate>, std::string> collect_index_claims_for_owner(
    db::Connection& connection, std::string_view owner_user_id) {
    TRY_ASSIGN(skills, db::list_library_skill_records(connection));
    TRY_ASSIGN(rows, db::list_owner_skill_attributions(connection, owner_user_id));
    // Read once before the loop, which gives every claim of this batch the same time.
    const std::string now = rfc3339_utc(std::chrono::system_clock::now());
    std::vector<IndexClaimUpdate> updates;
    for (const auto& skill : skills) {
        auto row = rows.find(skill.id);
        // The empty root makes this a test of the rel path's shape alone; no file is touched.
        // Skills outside the space folders and skills without a row for this owner are left out.
        if (row == rows.end() || !identity_index_path(path(), skill.rel_path)) continue;
        updates.push_back(
            IndexClaimUpdate{skill.rel_path, claim_from_attribution(owner_user_id, skill.id, row->second, now)});
    }
    return updates;
}

// The updates are taken as the owner's complete set: with an empty list the sweep removes the
// owner's claims from every usable index file it finds.
std::expected<void, std::string> refresh_identity_index_files(const path& library_root, std::string_view owner_user_id,
                                                              const std::vector<IndexClaimUpdate>& updates) {
    std::vector<path> written;
    for (const auto& update : updates) {
        // Noted even if the upsert then skips the file as unusable.
        if (auto index_file = identity_index_path(library_root, update.rel_path)) written.push_back(*index_file);
        TRY(upsert_index_claim(library_root, update.rel_path, update.claim));
    }
    // Identities are taken only after all upserts, when newly created files exist and resolve to
    // canonical paths. Taken earlier, a new file would be known by its spelling alone and might
    // not match the path found by the sweep.
    std::unordered_set<std::string> remembered;
    for (const auto& file : written) remembered.insert(file_identity(file));

    for (const auto& index_file : list_index_files(library_root / ".orvane-index" / "claims")) {
        // Without this test the sweep would strip the claims that were just written.
        if (remembered.contains(file_identity(index_file))) continue;
        auto load = load_identity_index_file(index_file);
        if (load.state != IndexFileLoad::State::Loaded) continue;
        TRY(strip_owner_claims(index_file, std::move(load.file), owner_user_id));
    }
    return {};
}

// Touches only the file for the skill's current rel path. A claim left at an earlier path stays
// until refresh_identity_index_files sweeps it.
std::expected<void, std::string> write_index_claim_for_skill(db::Connection& connection, const path& library_root,
                                                             std::string_view library_skill_id,
                                                             std::string_view owner_user_id) {
    TRY_ASSIGN(skill, db::load_library_skill(connection, library_skill_id));
    if (!skill) return {};
    TRY_ASSIGN(row, db::load_skill_attribution(connection, library_skill_id, owner_user_id));
    if (!row) return {};
    const auto claim = claim_from_attribution(owner_user_id, skill->id, *row,
                                              rfc3339_utc(std::chrono::system_clock::now()));
    return upsert_index_claim(library_root, skill->rel_path, claim);
}

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<nanoseconds>(time.time_since_epoch());
    auto seconds_part = duration_cast<seconds>(since_epoch);
    // The cast rounds toward zero, so times before 1970 need a step down to keep the fraction
    // positive. Half a second before the epoch casts to 0, becomes -1 with 500000000 nanoseconds
    // left, and prints as 1969-12-31T23:59:59.500+00:00.
    if (seconds_part > since_epoch) seconds_part -= seconds(1);
    const auto nanos = static_cast<long>((since_epoch - seconds_part).count());
    const std::time_t t = static_cast<std::time_t>(seconds_part.count());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    // std::tm counts years from 1900 and months from 0, hence the two additions.
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                   tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (nanos != 0) {
        // The coarsest unit that divides evenly is chosen, and zeros pad it on the left: 120000000
        // gives ".120", 120500000 gives ".120500" and 1 gives ".000000001".
        if (nanos % 1'000'000 == 0) text += fmt::format(".{:03}", nanos / 1'000'000);
        else if (nanos % 1'000 == 0) text += fmt::format(".{:06}", nanos / 1'000);
        else text += fmt::format(".{:09}", nanos);
    }
    return text + "+00:00";
}

}  // namespace orvane_lib::library
