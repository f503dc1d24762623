// The zip module: libzip's reader and writer behind the zip table, their objects held in handles.
#include <memory>
#include <utility>

#include "backend/platform/plugins/plugin_api.hpp"

namespace orvane_lib::platform::plugins {

// These definitions complete the types that plugin_api.hpp only declares, so a caller can pass the
// pointers around but cannot look inside or delete them.
struct ZipArchiveHandle {
    zip::Archive archive;
};
struct ZipEntryHandle {
    zip::EntryReader reader;
};
struct ZipWriterHandle {
    ZipWriter writer;
};

namespace {

// Moves an opened object to the heap and hands the caller its bare pointer, to be given back
// through close, close_entry or discard. A failed open allocates nothing and passes its error on.
template <class Handle, class T>
std::expected<Handle*, std::string> to_handle(std::expected<T, std::string> opened) {
    if (!opened) return std::unexpected(std::move(opened.error()));
    return new Handle{std::move(*opened)};
}

// Lambdas without captures convert to plain function pointers, which lets the table be a constant.
// A writer stays allocated after finish, so discard is still needed to free it.
constexpr ZipTable kTable{
    .open = [](std::span<const std::uint8_t> bytes) { return to_handle<ZipArchiveHandle>(zip::Archive::open(bytes)); },
    .open_file =
        [](const std::filesystem::path& path) { return to_handle<ZipArchiveHandle>(zip::Archive::open_file(path)); },
    .close = [](ZipArchiveHandle* archive) { delete archive; },
    .entry_count = [](const ZipArchiveHandle* archive) { return archive->archive.entry_count(); },
    .entry = [](const ZipArchiveHandle* archive, std::uint64_t index) { return archive->archive.entry(index); },
    .open_entry = [](const ZipArchiveHandle* archive,
                     std::uint64_t index) { return to_handle<ZipEntryHandle>(archive->archive.open_entry(index)); },
    .close_entry = [](ZipEntryHandle* entry) { delete entry; },
    .read = [](ZipEntryHandle* entry, std::span<char> buffer) { return entry->reader.read(buffer); },
    .create = [](const std::filesystem::path& path) { return to_handle<ZipWriterHandle>(ZipWriter::create(path)); },
    .discard = [](ZipWriterHandle* writer) { delete writer; },
    .add = [](ZipWriterHandle* writer, std::string_view name,
              std::string_view bytes) { return writer->writer.add(name, bytes); },
    .finish = [](ZipWriterHandle* writer) { return writer->writer.finish(); },
};

}  // namespace

}  // namespace orvane_lib::platform::plugins

// Used outside the namespace, hence the qualified name.
QUILLMERE_PLUGIN_TABLE(orvane_lib::platform::plugins::kTable)
