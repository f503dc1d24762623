// The digests of a manifest: each kept file's SHA-256 (read on a pool the caller hands down) and
// the one digest over the whole file list.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <system_error>

#include "backend/records/skill_folder.hpp"
#include "backend/sync/manifest_walk.hpp"
#include "desktop/task_runtime.hpp"

namespace orvane_lib::sync {

// One file to hash: read from `entry->absolute_path`; `out` receives its blobHash and the size
// actually read; `capture`, when set, receives the bytes read.
struct FileHashRequest {
    const ManifestWalkEntry* entry = nullptr;
    records::ManifestFile* out = nullptr;
    std::string* capture = nullptr;
};

// Hashes every request, spreading a large batch over `pool` while the calling thread works on it
// too; returns once all of this batch is done (other batches on the pool are not waited for). A
// caller that runs on `pool` itself is fine: whatever no pool thread took, it hashes itself.
// The error is that of the first failing request in order: "无法读取文件 {}: {}".
std::expected<void, std::string> hash_manifest_files(std::span<const FileHashRequest> requests,
                                                     desktop::ThreadPool& pool);

// Hashes the open file `fd` from its current position to its end through the calling thread's
// read buffer: its blobHash into `blob_hash`; the result is the number of bytes read. `capture`,
// when set, receives the bytes too.
std::expected<std::uint64_t, std::error_code> hash_open_file(int fd, std::string& blob_hash, std::string* capture);

// The whole-folder digest over files in manifest order: for each file its path, 0x00, its
// blobHash text, 0x00 and its size as 8 bytes little-endian. No files: the digest of no bytes.
std::string compute_manifest_content_hash(std::span<const records::ManifestFile> files);

}  // namespace orvane_lib::sync
