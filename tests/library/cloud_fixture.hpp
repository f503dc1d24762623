// Downloads as the front end hands them to the cloud install and update (a manifest with its
// files' bytes), a deployer that records what it was asked, and the library fixture around them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/library/spaces/cloud_install.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/sync/manifest_hash.hpp"
#include "tests/library/library_fixture.hpp"

namespace librarytest {

namespace lib = orvane_lib::library;

// Builds cloud downloads from plain texts and runs the cloud install on them with a recording
// deployer in place of a real one. download() turns path and text pairs into a manifest and
// matching file bytes, and the JSON helpers give the same data the shape of command arguments.
// Tests derived from CloudTest pass a download to request(), adjust the result if they need to,
// and hand it to install(). Afterwards they can read deployed_ to see which deployments the
// install asked for.
struct Download {
    records::SkillManifest manifest;
    std::vector<records::DownloadedSkillFile> files;
};

// (path, text) pairs in manifest order.
inline Download download(const std::vector<std::pair<std::string, std::string>>& files) {
    Download d;
    for (const auto& [path, text] : files) {
        records::ManifestFile f;
        f.path = path;
        f.blob_hash = orvane_lib::platform::sha256_hex(text);
        f.size = text.size();
        f.mime = "text/markdown";
        // Sizes count bytes, not characters. For a single file holding kDemoSkillMd, size and
        // total_size are both 25 (4 + 11 + 4 + 6 for its four lines).
        d.manifest.total_size += text.size();
        d.manifest.files.push_back(std::move(f));
        // Both lists are filled in the same pass, so entry i of the files belongs to entry i of
        // the manifest.
        d.files.push_back({path, std::vector<std::uint8_t>(text.begin(), text.end())});
    }
    // The hash is taken over the complete list, so it has to wait for the loop. A test that
    // changes the manifest files later must compute it again to keep them consistent.
    d.manifest.content_hash = orvane_lib::sync::compute_manifest_content_hash(d.manifest.files);
    return d;
}

// The manifest and the files of `d` as the page sends them.
inline nlohmann::json download_manifest_json(const Download& d) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : d.manifest.files)
        files.push_back({{"path", f.path},
                         {"blobHash", f.blob_hash},
                         {"size", f.size},
                         {"mime", "text/markdown"},
                         {"executable", false}});
    return {{"rootPath", ""},
            {"contentHash", d.manifest.content_hash},
            {"totalSize", d.manifest.total_size},
            {"files", files}};
}
inline nlohmann::json download_files_json(const Download& d) {
    nlohmann::json files = nlohmann::json::array();
    // nlohmann writes a byte vector as an array of numbers, so the text "Hi" is sent as [72,105].
    for (const auto& f : d.files) files.push_back({{"path", f.path}, {"content", f.content}});
    return files;
}

// The arguments of install_cloud_skill_to_library for `d`: into the personal space ws1 of u1
// under `directory`, as version v1 of `cloud_skill`.
inline nlohmann::json install_command_args(const Download& d, const std::string& directory,
                                           const std::string& cloud_skill, const nlohmann::json& targets) {
    return {{"ownerUserId", "u1"},
            {"directoryName", directory},
            {"manifest", download_manifest_json(d)},
            {"files", download_files_json(d)},
            {"cloudSkillId", cloud_skill},
            {"cloudVersionId", "v1"},
            {"workspaceId", "ws1"},
            {"workspaceType", "personal"},
            {"targetInstanceIds", targets},
            {"targetProjectRoots", nlohmann::json::array()},
            {"confirmOverwrite", false},
            {"listing", nullptr}};
}

// Set agents_ or deploy_error_ before calling install(); the deployer reads deploy_error_ at the
// moment it is called.
class CloudTest : public LibraryTest {
protected:
    lib::CloudInstallRequest request(const Download& d, std::string owner = "u1", std::string cloud_skill = "cs1",
                                     std::string directory = "demo", std::string workspace = "ws1") {
        lib::CloudInstallRequest r;
        r.owner_user_id = std::move(owner);
        r.directory_name = std::move(directory);
        // The manifest and files are copied, so one Download can serve several requests.
        r.manifest = d.manifest;
        r.files = d.files;
        r.cloud_skill_id = std::move(cloud_skill);
        r.cloud_version_id = "v1";
        r.workspace_id = std::move(workspace);
        r.workspace_type = records::CloudWorkspaceType::Personal;
        r.device_key = "v2:device";
        return r;
    }

    // The file system steps are real unless a test passes its own, for example to make one step
    // fail. The request is taken by value and moved on, so the caller keeps its copy.
    std::expected<records::CloudInstallResult, std::string> install(
        lib::CloudInstallRequest r,
        const orvane_lib::platform::fs::FsSteps& steps = orvane_lib::platform::fs::real_fs_steps()) {
        return lib::install_cloud_skill(c(), root(), std::move(r), agents_, deployer(), pool(), steps);
    }

    // Answers one successful result per target and remembers every call.
    lib::InstallDeployer deployer() {
        // The lambda holds this, so it must not be used after the fixture is gone.
        return [this](db::Connection&, const stdfs::path&, const lib::InstallDeployment& d,
                      const std::vector<records::AgentInstance>&)
                   -> std::expected<std::vector<records::DeploymentTargetResult>, std::string> {
            // The call is recorded before the error is considered, so a refused deployment also
            // appears in deployed_.
            deployed_.push_back(d);
            if (deploy_error_) return std::unexpected(*deploy_error_);
            // Success is an empty result list, whatever targets the deployment names.
            return std::vector<records::DeploymentTargetResult>{};
        };
    }

    std::vector<records::AgentInstance> agents_;
    std::vector<lib::InstallDeployment> deployed_;
    // While set, each deployer call fails with this text.
    std::optional<std::string> deploy_error_;
};

// The front matter has a name but no description.
inline const std::string kDemoSkillMd = "---\nname: Demo\n---\nHello\n";

}  // namespace librarytest
