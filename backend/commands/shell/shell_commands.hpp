// Desktop actions and small synchronous commands of the application shell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backend/adapters/skill_editors.hpp"
#include "backend/commands/command_call.hpp"
#include "backend/records/services.hpp"

namespace orvane_lib::commands::shell {

// `path` comes from the caller unchecked by this layer: the handler passes both fields to the
// adapter and returns its reply as it is.
struct LaunchSkillEditorRequest {
    std::string editor_id;
    std::string path;
};

// `path` has to name something that exists once links are followed; a path holding a NUL byte gets
// the same error as a missing one.
struct OpenLocalPathRequest {
    std::string path;
};

// `reference` is a staged reference, resolved against the database state, not a path that the
// handler opens itself.
struct ReadStagedSkillIconRequest {
    std::string reference;
};

// The bytes replace whatever the file at `path` held, so the caller sends the complete contents,
// not a part to append.
struct SaveExportedFileRequest {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// An icon or a cover to stage.
struct StageImageRequest {
    std::vector<std::uint8_t> bytes;
};

Reply<std::vector<adapters::SkillEditorInfo>> detect_skill_editors(CommandCall&);
// The installer is set only for "msi", "nsis", "appimage" or "deb"; with an empty or other marker
// value it stays unset and the command still succeeds.
Reply<records::InstallationKind> get_runtime_bundle_info(CommandCall&);
Reply<void> launch_skill_editor(CommandCall&, const LaunchSkillEditorRequest&);
Reply<void> link_input_open(CommandCall&);
// Safe to call again after a reload: the flag in the `mainWindow` state lets the first report
// alone show the window. Without that state, each call shows it.
Reply<void> main_window_ready(CommandCall&);
// Waits up to five seconds for the launcher, so a failed start within that time comes back as an
// error.
Reply<void> open_local_path(CommandCall&, const OpenLocalPathRequest&);
// Answers the staged image's bytes.
Reply<std::vector<std::uint8_t>> read_staged_skill_icon(CommandCall&, const ReadStagedSkillIconRequest&);
Reply<void> save_exported_file(CommandCall&, const SaveExportedFileRequest&);
// Both answer the staged reference of the saved image.
Reply<std::string> save_staged_skill_cover(CommandCall&, const StageImageRequest&);
Reply<std::string> save_staged_skill_icon(CommandCall&, const StageImageRequest&);

}  // namespace orvane_lib::commands::shell

namespace orvane_lib::records::json {

// The specialization has to sit in this namespace and be visible wherever the request is
// converted.
template <>
struct RecordDef<commands::shell::LaunchSkillEditorRequest> {
    using R = commands::shell::LaunchSkillEditorRequest;
    static constexpr std::string_view name = "LaunchSkillEditorRequest";
    // The key is `editorId` while the member is `editor_id`; renaming the member leaves callers
    // unaffected, renaming the key does not.
    static inline const auto fields = std::make_tuple(field("editorId", &R::editor_id), field("path", &R::path));
};

template <>
struct RecordDef<commands::shell::OpenLocalPathRequest> {
    using R = commands::shell::OpenLocalPathRequest;
    static constexpr std::string_view name = "OpenLocalPathRequest";
    static inline const auto fields = std::make_tuple(field("path", &R::path));
};

template <>
struct RecordDef<commands::shell::ReadStagedSkillIconRequest> {
    using R = commands::shell::ReadStagedSkillIconRequest;
    static constexpr std::string_view name = "ReadStagedSkillIconRequest";
    static inline const auto fields = std::make_tuple(field("reference", &R::reference));
};

template <>
struct RecordDef<commands::shell::SaveExportedFileRequest> {
    using R = commands::shell::SaveExportedFileRequest;
    static constexpr std::string_view name = "SaveExportedFileRequest";
    static inline const auto fields = std::make_tuple(field("path", &R::path), field("bytes", &R::bytes));
};

template <>
struct RecordDef<commands::shell::StageImageRequest> {
    using R = commands::shell::StageImageRequest;
    static constexpr std::string_view name = "StageImageRequest";
    // Icon and cover requests share this one record, so a field added for one appears in both.
    static inline const auto fields = std::make_tuple(field("bytes", &R::bytes));
};

}  // namespace orvane_lib::records::json
