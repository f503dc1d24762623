/*
 * Turns a zip archive in memory into a tree of plain files under the staging folder and picks the
 * folder that counts as the package's top. One loop checks each entry's method and name before
 * anything of it is written, then makes a folder, sets a link aside or writes a file. Links are
 * copied after the loop, once the files they may point to are on disk. One running byte total is
 * shared by the written files and the copied links, so both draw on the same size cap.
 */
#include "backend/skill_import/unpack.hpp"

#include <array>
#include <optional>
#include <vector>

#include "backend/platform/file_sink.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/zip_reader.hpp"

namespace orvane_lib::skill_import {

namespace {

namespace stdfs = std::filesystem;
namespace pfs = platform::fs;
using Unexpected = std::unexpected<std::string>;

constexpr std::size_t kChunkBytes = 256 * 1024;
constexpr std::uint32_t kUnixTypeMask = 0xF000;
constexpr std::uint32_t kUnixLinkType = 0xA000;

Unexpected unpack_failure(std::string_view text) { return Unexpected(std::string(text)); }

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

// The name's parts with "/" and "\" as separators, "." dropped and ".." taking back the last
// part; none when it climbs above the top.
std::optional<std::vector<std::string>> normal_parts(std::string_view name, std::vector<std::string> parts = {}) {
    // Walks the name one part at a time: "a/./b\..\c.txt" gives a, then b, which ".." takes back,
    // then c.txt, so the result is a, c.txt. A caller may pass starting parts, and ".." can then
    // climb through those too.
    std::size_t start = 0;
    // With <= a name ending in a separator gets one more round, whose empty part is dropped; after
    // the last part, end + 1 lies past the size and ends the loop.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

stdfs::path join_parts(const stdfs::path& base, const std::vector<std::string>& parts) {
    stdfs::path out = base;
    for (const auto& part : parts) out /= part;
    return out;
}

// Unix hosts keep the file mode in the upper 16 bits of the attributes. For 0xA1FF0000 the shift
// gives 0xA1FF and the mask leaves 0xA000, a symbolic link. Entries from other hosts don't carry a
// mode there that can be relied on, hence the host test.
bool is_link_entry(const platform::zip::EntryInfo& entry) {
    return entry.host_system == platform::zip::kHostUnix &&
           ((entry.external_attributes >> 16) & kUnixTypeMask) == kUnixLinkType;
}

struct PendingLink {
    std::vector<std::string> place;  // where the link lies, normalised
    std::string target;              // what it points to, as written
    std::vector<std::string> resolved{};
};

// Reads a whole small entry; more than `limit` bytes is a package that lies about its sizes.
std::expected<std::optional<std::string>, std::string> read_link_content(const platform::zip::Archive& archive,
                                                                         std::uint64_t index, std::uint64_t limit) {
    // There are three outcomes: an error stops the whole unpacking, an empty optional drops just
    // this link, and a value is the target text.
    auto reader = archive.open_entry(index);
    if (!reader) return unpack_failure(kBadPackageText);
    std::string content;
    std::array<char, 1024> buffer{};
    while (true) {
        auto n = reader->read(buffer);
        if (!n) return std::optional<std::string>();  // unreadable (a bad checksum): the link is dropped
        if (*n == 0) return std::optional<std::string>(std::move(content));
        if (content.size() + *n > limit) return unpack_failure(kBadPackageText);
        content.append(buffer.data(), *n);
    }
}

std::expected<void, std::string> write_file_entry(const platform::zip::Archive& archive, std::uint64_t index,
                                                  std::uint64_t declared, const stdfs::path& target,
                                                  std::vector<char>& buffer) {
    auto reader = archive.open_entry(index);
    if (!reader) return unpack_failure(kBadPackageText);
    // An archive may list a file before its folder, or never list the folder at all, so the
    // parents are made here.
    if (auto parent = pfs::parent_of(target)) {
        if (auto made = pfs::create_directories(*parent); !made)
            return Unexpected("无法创建暂存子目录: " + platform::os_error_text(made.error()));
    }
    auto sink = platform::FileSink::create(target);
    if (!sink) return Unexpected("无法写入暂存文件: " + platform::os_error_text(sink.error()));
    // Stays at or below the declared size, because the check comes before the addition; the
    // subtraction therefore can't wrap. With 300000 declared, a first read of 262144 leaves 37856,
    // and a next read of 40000 is refused.
    std::uint64_t written = 0;
    while (true) {
        auto n = reader->read(buffer);
        if (!n) return Unexpected("无法写入暂存文件: " + n.error());
        if (*n == 0) break;
        // An entry that inflates past its declared size is refused before the excess is written.
        if (*n > declared - written) return unpack_failure(kBadPackageText);
        if (auto ok = sink->write(std::string_view(buffer.data(), *n)); !ok)
            return Unexpected("无法写入暂存文件: " + platform::os_error_text(ok.error()));
        written += *n;
    }
    // A write error may surface as late as the close, so its result counts as part of the write.
    if (auto closed = sink->close(); !closed)
        return Unexpected("无法写入暂存文件: " + platform::os_error_text(closed.error()));
    return {};
}

// A link's target joined onto the folder that holds it, lexically; none when it has a root or
// climbs out of the package.
std::optional<std::vector<std::string>> resolve_link(const PendingLink& link) {
    const std::string_view target = link.target;
    if (target.empty() || is_separator(target.front()) || has_drive_prefix(target)) return std::nullopt;
    if (target.find('\0') != std::string_view::npos) return std::nullopt;
    // A relative target starts from the folder holding the link. For a link at a/b/l, "../c.txt"
    // starts from a, b and ends at a/c.txt, while "../../../c.txt" runs out of parts and gives
    // none.
    std::vector<std::string> folder = link.place;
    if (!folder.empty()) folder.pop_back();
    auto resolved = normal_parts(target, std::move(folder));
    // An empty result is the package top itself, which is a folder and can't be copied as a file.
    if (!resolved || resolved->empty()) return std::nullopt;
    return resolved;
}

// A link may point to another link that isn't copied yet, so the list is gone through repeatedly.
// With x pointing to y and y to a real file, the first pass copies y and the second copies x.
void copy_links(const stdfs::path& staging, std::vector<PendingLink> pending, std::uint64_t& total) {
    std::vector<PendingLink> resolved;
    for (auto& link : pending) {
        if (auto target = resolve_link(link)) {
            link.resolved = std::move(*target);
            resolved.push_back(std::move(link));
        }
    }
    // A pass that copies nothing ends the loop, so n links need at most n productive passes. Links
    // in a cycle, to a folder or to a missing file make no progress and are left out without an
    // error.
    const std::size_t passes = resolved.size() + 1;
    for (std::size_t pass = 0; pass < passes && !resolved.empty(); ++pass) {
        bool progress = false;
        std::vector<PendingLink> still;
        for (auto& link : resolved) {
            const stdfs::path from = join_parts(staging, link.resolved);
            const stdfs::path to = join_parts(staging, link.place);
            auto status = pfs::status_of_entry(from);
            bool copied = false;
            // The total never exceeds the cap, so the subtraction can't wrap. A link to a file too
            // big for what is left is skipped, which doesn't fail the import.
            if (status && status->type == pfs::EntryType::File && status->size <= kMaxUnpackedBytes - total) {
                auto parent = pfs::parent_of(to);
                copied = (!parent || pfs::create_directories(*parent)) && pfs::copy_file(from, to).has_value();
                if (copied) total += status->size;
            }
            if (copied) progress = true;
            else still.push_back(std::move(link));
        }
        resolved = std::move(still);
        if (!progress) break;
    }
}

stdfs::path pick_package_root(const stdfs::path& staging) {
    // A folder that happens to be named SKILL.md doesn't mark the top.
    if (auto type = pfs::entry_type(staging / "SKILL.md");
        type && *type != pfs::EntryType::Directory && *type != pfs::EntryType::Link)
        return staging;
    auto listing = pfs::list_dir(staging);
    if (!listing) return staging;
    std::optional<std::string> only;
    std::size_t folders = 0;
    for (const auto& entry : listing->entries) {
        // Archive metadata and hidden folders don't count as content: with "demo" and "__MACOSX"
        // at the top, demo is still the one folder and becomes the root.
        if (entry.name == "__MACOSX" || entry.name.starts_with('.')) continue;
        if (entry.type != pfs::EntryType::Directory) continue;
        ++folders;
        only = entry.name;
    }
    return folders == 1 ? staging / *only : staging;
}

}  // namespace

bool is_safe_entry_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return false;
    // Must be tested apart from the parts: normal_parts drops empty ones, so "/etc/x" would
    // otherwise pass as etc, x.
    if (!name.empty() && is_separator(name.front())) return false;
    if (has_drive_prefix(name)) return false;
    return normal_parts(name).has_value();
}

std::expected<stdfs::path, std::string> unpack_skill_package(std::span<const std::uint8_t> bytes,
                                                             const stdfs::path& staging) {
    // Opened before the staging folder is made, so bytes that aren't a zip archive leave nothing
    // on disk.
    auto archive = platform::zip::Archive::open(bytes);
    if (!archive) return unpack_failure(kBadPackageText);
    if (auto made = pfs::create_directories(staging); !made)
        return Unexpected("无法创建导入暂存目录: " + platform::os_error_text(made.error()));

    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t total = 0;
    std::vector<PendingLink> links;
    std::vector<char> buffer(kChunkBytes);
    const std::uint64_t count = archive->entry_count();
    for (std::uint64_t index = 0; index < count; ++index) {
        auto entry = archive->entry(index);
        if (!entry) return unpack_failure(kBadPackageText);
        // libzip would also decode bzip2, xz and zstd; packages carry stored or deflated entries only.
        if (entry->encrypted ||
            (entry->method != platform::zip::kMethodStored && entry->method != platform::zip::kMethodDeflated))
            return unpack_failure(kBadPackageText);
        if (!is_safe_entry_name(entry->name)) return unpack_failure(kBadEntryPathText);
        // Safe to dereference, as the name check just before has already found that this name has
        // parts.
        const auto parts = *normal_parts(entry->name);
        const stdfs::path target = join_parts(staging, parts);

        // A trailing separator of either kind marks a folder entry. The NUL stands in for an empty
        // name, on which back() would be undefined.
        if (is_separator(entry->name.empty() ? '\0' : entry->name.back())) {
            if (++folders > kMaxPackageFolders) return unpack_failure(kTooManyFilesText);
            if (auto made = pfs::create_directories(target); !made)
                return Unexpected("无法创建暂存子目录: " + platform::os_error_text(made.error()));
            continue;
        }
        if (++files > kMaxPackageFiles) return unpack_failure(kTooManyFilesText);

        if (is_link_entry(*entry)) {
            // An oversized link is passed over rather than refused, though it has already counted
            // as a file.
            if (entry->declared_size > kMaxLinkBytes) continue;
            auto content = read_link_content(*archive, index, entry->declared_size);
            if (!content) return Unexpected(std::move(content.error()));
            if (*content) links.push_back(PendingLink{.place = parts, .target = std::move(**content)});
            continue;
        }

        // Refuses on the declared size before a byte of the entry is written; with 268435000 used,
        // 456 bytes still fit and 457 don't. The declared size is then binding, since
        // write_file_entry stops at it.
        if (entry->declared_size > kMaxUnpackedBytes - total) return unpack_failure(kTooLargeText);
        total += entry->declared_size;
        if (auto written = write_file_entry(*archive, index, entry->declared_size, target, buffer); !written)
            return Unexpected(std::move(written.error()));
    }

    // Has to follow the loop, because a link may come before its target in the archive.
    copy_links(staging, std::move(links), total);
    return pick_package_root(staging);
}

}  // namespace orvane_lib::skill_import
