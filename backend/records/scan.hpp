// What a scan of the coding agents' skill folders found, the extra folders it may cover, and
// the scan state the front end keeps between scans.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backend/records/enums.hpp"
#include "backend/records/json/codec.hpp"

namespace orvane_lib::records {

// run_agent_scan passes just the path on to the folder walk; kind has no influence on which
// folders it reads.
struct ScanSource {
    std::string path{};
    ScanSourceKind kind{};

    bool operator==(const ScanSource&) const = default;
};

// How detection found an agent: on the command line, as a desktop program, or inside an IDE.
struct DetectionSource {
    struct Cli {
        bool operator==(const Cli&) const = default;
    };
    struct Desktop {
        bool operator==(const Desktop&) const = default;
    };
    struct Ide {
        std::string ide{};
        bool operator==(const Ide&) const = default;
    };

    // A default-built source holds Cli, the first alternative. The order here matches the words in
    // TaggedDef below, so a new alternative needs its word at the same position.
    std::variant<Cli, Desktop, Ide> value{};

    static DetectionSource cli() { return {Cli{}}; }
    static DetectionSource desktop() { return {Desktop{}}; }
    static DetectionSource in_ide(std::string ide) { return {Ide{std::move(ide)}}; }

    bool operator==(const DetectionSource&) const = default;
};

// run_agent_scan reads tool_type and skill_dirs while walking the folders and then moves the whole
// record into ScanResult, where the agents end up ordered by instance_id.
struct AgentInstance {
    std::string instance_id{};
    std::string tool_type{};
    std::optional<std::string> version{};
    std::string adapter{};
    // Walked in this order, one scan per entry. With an empty list the agent is still reported,
    // just without skills of its own.
    std::vector<std::string> skill_dirs{};
    std::optional<std::string> config_dir{};
    std::optional<std::string> binary_path{};
    std::vector<DetectionSource> detection_sources{};

    bool operator==(const AgentInstance&) const = default;
};

// Three optional members steer what take_scan_into_library does with a skill: foreign_store and
// library_link each trigger their own adoption step, and a skill with neither of them nor a
// project_root is handed over as a plain copy. Those checks look at presence alone, so an empty
// string counts as set.
struct ScannedSkill {
    std::string name{};
    // Third sort key after name and agent_tool_type, and the place named in adoption issues. Its
    // resolved form is compared with the deployment targets to decide whether the skill stays in
    // the result.
    std::string path{};
    std::optional<std::string> slug{};
    std::optional<std::string> icon{};
    std::string agent_tool_type{};
    std::optional<std::string> content_hash{};    // SHA-256 of SKILL.md alone
    std::optional<std::string> directory_hash{};  // digest of the whole folder's manifest
    std::optional<std::string> version{};
    std::optional<std::string> description{};
    ScannedSkillSource source{};
    std::optional<std::string> project_root{};  // set exactly for project skills
    std::optional<std::string> foreign_store{};
    std::optional<std::string> library_link{};
    std::optional<std::uint64_t> created_at{};   // milliseconds since the Unix epoch
    std::optional<std::uint64_t> modified_at{};  // milliseconds since the Unix epoch

    bool operator==(const ScannedSkill&) const = default;
};

// A problem that doesn't stop the scan. For a failed link adoption, path is the skill's path, code
// a fixed word such as foreign_link_adopt_failed, and message the error text of the failed step.
struct ScanIssue {
    std::string path{};
    std::string code{};
    std::string message{};

    bool operator==(const ScanIssue&) const = default;
};

// Built by run_agent_scan and then changed in place by take_scan_into_library, which appends
// issues and may remove skills but leaves agents untouched.
struct ScanResult {
    std::vector<AgentInstance> agents{};
    std::vector<ScannedSkill> skills{};
    std::vector<ScanIssue> issues{};

    bool operator==(const ScanResult&) const = default;
};

struct SkillScanState {
    // Keyed by path, so a path has one time at most; the map iterates in path order. Signed,
    // unlike the timestamps of ScannedSkill.
    std::map<std::string, std::int64_t> first_seen{};  // skill path -> time saved by the front end
    std::vector<std::string> last_scan_paths{};

    bool operator==(const SkillScanState&) const = default;
};

}  // namespace orvane_lib::records

namespace orvane_lib::records::json {

template <>
struct RecordDef<records::ScanSource> {
    static constexpr std::string_view name = "ScanSource";
    // Pairs a JSON key with a member pointer: renaming the member leaves the JSON alone, while
    // editing the string changes it.
    static inline const auto fields = std::make_tuple(field("path", &records::ScanSource::path),
                                                      field("kind", &records::ScanSource::kind));
};

template <>
struct RecordDef<records::DetectionSource::Cli> {
    static constexpr std::string_view name = "Cli";
    static inline const auto fields = std::make_tuple();
};

template <>
struct RecordDef<records::DetectionSource::Desktop> {
    static constexpr std::string_view name = "Desktop";
    static inline const auto fields = std::make_tuple();
};

template <>
struct RecordDef<records::DetectionSource::Ide> {
    static constexpr std::string_view name = "Ide";
    static inline const auto fields = std::make_tuple(field("ide", &records::DetectionSource::Ide::ide));
};

template <>
struct TaggedDef<records::DetectionSource> {
    static constexpr std::string_view name = "DetectionSource";
    // Positions follow the variant's alternatives: index 0 is Cli and "cli", 1 is Desktop and
    // "desktop", 2 is Ide and "ide".
    static constexpr auto words = std::to_array<std::string_view>({"cli", "desktop", "ide"});
};

template <>
struct RecordDef<records::AgentInstance> {
    static constexpr std::string_view name = "AgentInstance";
    static inline const auto fields = std::make_tuple(
        field("instanceId", &records::AgentInstance::instance_id),
        field("toolType", &records::AgentInstance::tool_type), field("version", &records::AgentInstance::version),
        field("adapter", &records::AgentInstance::adapter), field("skillDirs", &records::AgentInstance::skill_dirs),
        field("configDir", &records::AgentInstance::config_dir),
        field("binaryPath", &records::AgentInstance::binary_path),
        field("detectionSources", &records::AgentInstance::detection_sources));
};

template <>
struct RecordDef<records::ScannedSkill> {
    static constexpr std::string_view name = "ScannedSkill";
    // The defaulted comparison picks up a new member of ScannedSkill by itself, but this list does
    // not, so the member needs an entry here to be part of the JSON.
    static inline const auto fields = std::make_tuple(
        field("name", &records::ScannedSkill::name), field("path", &records::ScannedSkill::path),
        field("slug", &records::ScannedSkill::slug), field("icon", &records::ScannedSkill::icon),
        field("agentToolType", &records::ScannedSkill::agent_tool_type),
        field("contentHash", &records::ScannedSkill::content_hash),
        field("directoryHash", &records::ScannedSkill::directory_hash),
        field("version", &records::ScannedSkill::version), field("description", &records::ScannedSkill::description),
        field("source", &records::ScannedSkill::source), field("projectRoot", &records::ScannedSkill::project_root),
        field("foreignStore", &records::ScannedSkill::foreign_store),
        field("libraryLink", &records::ScannedSkill::library_link),
        field("createdAt", &records::ScannedSkill::created_at),
        field("modifiedAt", &records::ScannedSkill::modified_at));
};

template <>
struct RecordDef<records::ScanIssue> {
    static constexpr std::string_view name = "ScanIssue";
    static inline const auto fields = std::make_tuple(field("path", &records::ScanIssue::path),
                                                      field("code", &records::ScanIssue::code),
                                                      field("message", &records::ScanIssue::message));
};

template <>
struct RecordDef<records::ScanResult> {
    static constexpr std::string_view name = "ScanResult";
    // The element types of these lists have their own RecordDef above; C++ wants a specialization
    // declared before a use that would instantiate the primary template.
    static inline const auto fields = std::make_tuple(field("agents", &records::ScanResult::agents),
                                                      field("skills", &records::ScanResult::skills),
                                                      field("issues", &records::ScanResult::issues));
};

template <>
struct RecordDef<records::SkillScanState> {
    static constexpr std::string_view name = "SkillScanState";
    static inline const auto fields = std::make_tuple(
        field("firstSeen", &records::SkillScanState::first_seen),
        field("lastScanPaths", &records::SkillScanState::last_scan_paths));
};

}  // namespace orvane_lib::records::json
