// The application's enumerations with their words in declaration order. The words are also the
// values stored in the database columns of the same meaning.
#pragma once

#include <string_view>

#include "backend/records/json/form.hpp"

namespace orvane_lib::records {

enum class DeploymentMode { Copy, Symlink };
enum class DeploymentScope { AgentGlobal, Project };
enum class DeploymentHealth { Ok, Behind, LocallyModified, Diverged, LinkBroken, LinkReplaced, TargetMissing };
enum class LinkReplacedAction { KeepTarget, UseLibrary, KeepBoth };
enum class CloudWorkspaceType { Personal, Team, Creator };
enum class ClaimAction { Associate, Defer };
enum class IconSource { Author, Custom };
enum class DisplayStyle { Icon, Cover };
enum class ListingActionState { Idle, CanUpload, CanUpdate, Conflict };
enum class ListingSyncState { NotUploaded, Synced, Stale };
enum class LibrarySkillSource { Local, Personal, Team };
enum class ScannedSkillSource { ToolInstalled, Project };
enum class ScanSourceKind { Project };

// Display names of a deployment mode where it is formatted into a text instead of written as JSON.
constexpr std::string_view display_name(DeploymentMode mode) {
    return mode == DeploymentMode::Copy ? "Copy" : "Symlink";
}

}  // namespace orvane_lib::records

namespace orvane_lib::records::json {
ORVANE_ENUM_WORDS(records::DeploymentMode, "copy", "symlink");
ORVANE_ENUM_WORDS(records::DeploymentScope, "agent_global", "project");
ORVANE_ENUM_WORDS(records::DeploymentHealth, "ok", "behind", "locally_modified", "diverged", "link_broken",
                  "link_replaced", "target_missing");
ORVANE_ENUM_WORDS(records::LinkReplacedAction, "keep_target", "use_library", "keep_both");
ORVANE_ENUM_WORDS(records::CloudWorkspaceType, "personal", "team", "creator");
ORVANE_ENUM_WORDS(records::ClaimAction, "associate", "defer");
ORVANE_ENUM_WORDS(records::IconSource, "author", "custom");
ORVANE_ENUM_WORDS(records::DisplayStyle, "icon", "cover");
ORVANE_ENUM_WORDS(records::ListingActionState, "idle", "can_upload", "can_update", "conflict");
ORVANE_ENUM_WORDS(records::ListingSyncState, "not_uploaded", "synced", "stale");
ORVANE_ENUM_WORDS(records::LibrarySkillSource, "local", "personal", "team");
ORVANE_ENUM_WORDS(records::ScannedSkillSource, "tool_installed", "project");
ORVANE_ENUM_WORDS(records::ScanSourceKind, "project");
}  // namespace orvane_lib::records::json
