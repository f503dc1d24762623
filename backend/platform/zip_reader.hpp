// Reading a zip archive (libzip), held in memory or in a file, entry by entry in central-directory
// order. Bytes in memory are read in place and must outlive the reader. Error texts are libzip's
// own; the import shows its own texts instead.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace orvane_lib::platform::zip {

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;
inline constexpr std::uint8_t kHostUnix = 3;

struct EntryInfo {
    std::string name;  // UTF-8: as flagged, else code page 437 converted
    std::uint8_t host_system = 0;
    std::uint32_t external_attributes = 0;
    std::uint64_t declared_size = 0;  // uncompressed, as the central directory declares it
    std::uint16_t method = 0;
    bool encrypted = false;
};

// One entry being decompressed. The checksum is verified when the end of the content is read.
class EntryReader {
public:
    EntryReader();
    ~EntryReader();
    EntryReader(EntryReader&&) noexcept;
    EntryReader& operator=(EntryReader&&) noexcept;
    // Up to buffer.size() bytes; 0 at the end of the content.
    std::expected<std::size_t, std::string> read(std::span<char> buffer);

private:
    friend class Archive;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class Archive {
public:
    Archive();
    ~Archive();
    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;

    // Reads the end of central directory and the central directory.
    static std::expected<Archive, std::string> open(std::span<const std::uint8_t> bytes);
    static std::expected<Archive, std::string> open_file(const std::filesystem::path& path);

    std::uint64_t entry_count() const;
    std::expected<EntryInfo, std::string> entry(std::uint64_t index) const;
    // Opens the entry for decompression; encrypted entries fail (no password is ever given).
    std::expected<EntryReader, std::string> open_entry(std::uint64_t index) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane_lib::platform::zip
