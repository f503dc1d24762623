// The heavy platform functions for a program that loads their libraries only when a command first
// needs them: each forwards to its plugin module's table (plugin_api.hpp). A module that cannot be
// loaded makes the call fail with the loader's reason, as a failure of that library would.
#include <utility>

#include "backend/platform/http_fetch.hpp"
#include "backend/platform/ocr.hpp"
#include "backend/platform/plugins/plugin_api.hpp"
#include "backend/platform/plugins/plugin_loader.hpp"
#include "backend/platform/secret_store.hpp"
#include "backend/platform/zip_reader.hpp"
#include "backend/platform/zip_writer.hpp"

namespace orvane_lib::platform {
namespace {

const auto& ocr_table() { return plugins::plugin_table<plugins::OcrTable>("ocr"); }
const auto& http_table() { return plugins::plugin_table<plugins::HttpTable>("http"); }
const auto& secret_table() { return plugins::plugin_table<plugins::SecretTable>("secret"); }
const auto& zip_table() { return plugins::plugin_table<plugins::ZipTable>("zip"); }

}  // namespace

std::expected<records::OcrResult, std::string> ocr::recognize_image_text(std::span<const std::uint8_t> bytes) {
    const auto& table = ocr_table();
    if (!table) return std::unexpected(table.error());
    return (*table)->recognize_image_text(bytes);
}

std::optional<ParsedUrl> parse_url(std::string_view text) {
    const auto& table = http_table();
    if (!table) return std::nullopt;
    return (*table)->parse_url(text);
}

std::expected<HttpHead, HttpError> http_get(const HttpGet& request, const HttpSink& sink) {
    const auto& table = http_table();
    if (!table) return std::unexpected(HttpError{.text = table.error(), .head = std::nullopt});
    return (*table)->http_get(request, sink);
}

std::expected<std::optional<std::string>, std::string> secret_service_lookup(std::string_view label) {
    const auto& table = secret_table();
    if (!table) return std::unexpected(table.error());
    return (*table)->lookup(label);
}

std::expected<void, std::string> secret_service_store(std::string_view label, std::string_view description,
                                                      std::string_view secret) {
    const auto& table = secret_table();
    if (!table) return std::unexpected(table.error());
    return (*table)->store(label, description, secret);
}

namespace zip {

struct EntryReader::Impl {
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    const plugins::ZipTable* table = nullptr;
    plugins::ZipEntryHandle* entry = nullptr;
    ~Impl() {
        if (entry) table->close_entry(entry);
    }
};

EntryReader::EntryReader() = default;
EntryReader::~EntryReader() = default;
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;

std::expected<std::size_t, std::string> EntryReader::read(std::span<char> buffer) {
    if (!impl_ || !impl_->entry) return std::unexpected(std::string("entry not open"));
    return impl_->table->read(impl_->entry, buffer);
}

struct Archive::Impl {
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    const plugins::ZipTable* table = nullptr;
    plugins::ZipArchiveHandle* archive = nullptr;
    ~Impl() {
        if (archive) table->close(archive);
    }
};

Archive::Archive() = default;
Archive::~Archive() = default;
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;

std::expected<Archive, std::string> Archive::open(std::span<const std::uint8_t> bytes) {
    const auto& table = zip_table();
    if (!table) return std::unexpected(table.error());
    auto opened = (*table)->open(bytes);
    if (!opened) return std::unexpected(std::move(opened.error()));
    Archive archive;
    archive.impl_ = std::make_unique<Impl>();
    archive.impl_->table = *table;
    archive.impl_->archive = *opened;
    return archive;
}

std::expected<Archive, std::string> Archive::open_file(const std::filesystem::path& path) {
    const auto& table = zip_table();
    if (!table) return std::unexpected(table.error());
    auto opened = (*table)->open_file(path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    Archive archive;
    archive.impl_ = std::make_unique<Impl>();
    archive.impl_->table = *table;
    archive.impl_->archive = *opened;
    return archive;
}

std::uint64_t Archive::entry_count() const { return impl_->table->entry_count(impl_->archive); }

std::expected<EntryInfo, std::string> Archive::entry(std::uint64_t index) const {
    return impl_->table->entry(impl_->archive, index);
}

std::expected<EntryReader, std::string> Archive::open_entry(std::uint64_t index) const {
    auto opened = impl_->table->open_entry(impl_->archive, index);
    if (!opened) return std::unexpected(std::move(opened.error()));
    EntryReader reader;
    reader.impl_ = std::make_unique<EntryReader::Impl>();
    reader.impl_->table = impl_->table;
    reader.impl_->entry = *opened;
    return reader;
}

}  // namespace zip

struct ZipWriter::Impl {
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    const plugins::ZipTable* table = nullptr;
    plugins::ZipWriterHandle* writer = nullptr;
    ~Impl() {
        if (writer) table->discard(writer);
    }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

std::expected<ZipWriter, std::string> ZipWriter::create(const std::filesystem::path& path) {
    const auto& table = zip_table();
    if (!table) return std::unexpected(table.error());
    auto created = (*table)->create(path);
    if (!created) return std::unexpected(std::move(created.error()));
    auto impl = std::make_unique<Impl>();
    impl->table = *table;
    impl->writer = *created;
    return ZipWriter(std::move(impl));
}

std::expected<void, ZipWriter::EntryError> ZipWriter::add(std::string_view name, std::string_view bytes) {
    return impl_->table->add(impl_->writer, name, bytes);
}

std::expected<void, std::string> ZipWriter::finish() { return impl_->table->finish(impl_->writer); }

}  // namespace orvane_lib::platform
