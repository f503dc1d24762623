// Writing a zip archive entry by entry with libzip: every entry deflated at the default level,
// dated 1980-01-01 00:00:00 (the earliest zip time, so archives do not reveal when they were
// made) and carrying DOS attributes 0 instead of Unix permissions.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orvane_lib::platform {

class ZipWriter {
public:
    struct EntryError {
        enum class Stage { Start, Content } stage;
        std::string text;
    };

    // Creates the archive at `path`, replacing a file that is there.
    static std::expected<ZipWriter, std::string> create(const std::filesystem::path& path);

    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ~ZipWriter();  // an archive never finished is discarded

    // Adds an entry; entries keep the order in which they were added.
    std::expected<void, EntryError> add(std::string_view name, std::string_view bytes);
    // Compresses everything and writes the central directory.
    std::expected<void, std::string> finish();

private:
    struct Impl;
    explicit ZipWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane_lib::platform
