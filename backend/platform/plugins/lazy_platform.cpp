// The heavy platform functions for a program that loads their libraries only when a command first
// needs them: each forwards to its plugin module's table (plugin_api.hpp). A module that cannot be
// loaded makes the call fail with the loader's reason, as a failure of that library would.
#include <memory>
#include <utility>

#include "backend/platform/http_fetch.hpp"
#include "backend/platform/ocr.hpp"
#include "backend/platform/plugins/plugin_api.hpp"
#include "backend/platform/plugins/plugin_loader.hpp"
#include "backend/platform/secret_store.hpp"
#include "backend/platform/zip_reader.hpp"
#include "backend/platform/zip_writer.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::platform {
namespace {

// Each of these accessors yields either a table pointer or the text saying why the module could
// not be loaded, so callers test the result before they dereference it twice.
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
    // No reason can be given through this return type: a module that fails to load looks the same
    // to the caller as a text the module rejects.
    if (!table) return std::nullopt;
    return (*table)->parse_url(text);
}

std::expected<HttpHead, HttpError> http_get(const HttpGet& request, const HttpSink& sink) {
    const auto& table = http_table();
    // The head is left empty because no request was made; the sink is not called either.
    if (!table) return std::unexpected(HttpError{.text = table.error(), .head = std::nullopt});
    return (*table)->http_get(request, sink);
}

std::expected<std::optional<std::string>, std::string> secret_service_lookup(std::string_view label) {
    const auto& table = secret_table();
    // The outer error means the lookup could not be done, which keeps a missing module apart from
    // an empty inner value.
    if (!table) return std::unexpected(table.error());
    return (*table)->lookup(label);
}

std::expected<void, std::string> secret_service_store(std::string_view label, std::string_view description,
                                                      std::string_view secret) {
    const auto& table = secret_table();
    if (!table) return std::unexpected(table.error());
    return (*table)->store(label, description, secret);
}

namespace {

// A plugin object that a program-side object owns: given back through the table's `Release`
// when the owner is dropped.
template <class Handle, auto Release>
struct HeldHandle {
    // Takes over the handle, which must come from this same table, since the destructor gives it
    // back there. The table is kept as a plain pointer and has to outlive the holder.
    HeldHandle(const plugins::ZipTable* t, Handle* h) : table(t), handle(h) {}
    // Two copies would release the same handle twice.
    HeldHandle(const HeldHandle&) = delete;
    HeldHandle& operator=(const HeldHandle&) = delete;
    ~HeldHandle() {
        // Release is a pointer to a member of the table, so this fetches the function stored in
        // that slot and calls it with the handle.
        if (handle) (table->*Release)(handle);
    }
    const plugins::ZipTable* table;
    Handle* handle;
};

// The zip table and the handle that `open` made with it, or why either could not be had.
template <class Handle, class Open>
std::expected<std::pair<const plugins::ZipTable*, Handle*>, std::string> open_with_zip_table(const Open& open) {
    const auto& table = zip_table();
    if (!table) return std::unexpected(table.error());
    // open gets the table itself and picks the function to call, so one helper serves archives
    // from memory, archives from a file and writers.
    std::expected<Handle*, std::string> opened = open(**table);
    if (!opened) return std::unexpected(std::move(opened.error()));
    // The pair does not own the handle; the caller has to put it into an Impl, whose destructor
    // then releases it.
    return std::pair{*table, *opened};
}

}  // namespace

namespace zip {

struct EntryReader::Impl : HeldHandle<plugins::ZipEntryHandle, &plugins::ZipTable::close_entry> {
    using HeldHandle::HeldHandle;
};

// Defined here, where Impl is a complete type, because a unique_ptr must see the whole type to
// destroy it.
EntryReader::EntryReader() = default;
EntryReader::~EntryReader() = default;
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;

std::expected<std::size_t, std::string> EntryReader::read(std::span<char> buffer) {
    // True for a reader that was default constructed or moved from; this gives an error instead of
    // following a null pointer.
    if (!impl_ || !impl_->handle) return std::unexpected(std::string("entry not open"));
    return impl_->table->read(impl_->handle, buffer);
}

struct Archive::Impl : HeldHandle<plugins::ZipArchiveHandle, &plugins::ZipTable::close> {
    using HeldHandle::HeldHandle;
};

Archive::Archive() = default;
Archive::~Archive() = default;
Archive::Archive(Archive&&) noexcept = default;
// Assigning drops the Impl held before, which closes that archive's handle.
Archive& Archive::operator=(Archive&&) noexcept = default;

std::expected<Archive, std::string> Archive::open(std::span<const std::uint8_t> bytes) {
    TRY_ASSIGN(opened, open_with_zip_table<plugins::ZipArchiveHandle>([&](const auto& t) { return t.open(bytes); }));
    Archive archive;
    archive.impl_ = std::make_unique<Impl>(opened.first, opened.second);
    return archive;
}

std::expected<Archive, std::string> Archive::open_file(const std::filesystem::path& path) {
    TRY_ASSIGN(opened,
               open_with_zip_table<plugins::ZipArchiveHandle>([&](const auto& t) { return t.open_file(path); }));
    Archive archive;
    archive.impl_ = std::make_unique<Impl>(opened.first, opened.second);
    return archive;
}

// This and the two methods below use impl_ without a test, so they may be called only on an
// archive that came from open or open_file and has not been moved from.
std::uint64_t Archive::entry_count() const { return impl_->table->entry_count(impl_->handle); }

std::expected<EntryInfo, std::string> Archive::entry(std::uint64_t index) const {
    return impl_->table->entry(impl_->handle, index);
}

std::expected<EntryReader, std::string> Archive::open_entry(std::uint64_t index) const {
    TRY_ASSIGN(opened, impl_->table->open_entry(impl_->handle, index));
    EntryReader reader;
    // The reader gets the archive's table but a handle of its own, given back with close_entry
    // when the reader is dropped.
    reader.impl_ = std::make_unique<EntryReader::Impl>(impl_->table, opened);
    return reader;
}

}  // namespace zip

// The release slot is discard, not finish: a writer that is dropped early is thrown away rather
// than completed.
struct ZipWriter::Impl : HeldHandle<plugins::ZipWriterHandle, &plugins::ZipTable::discard> {
    using HeldHandle::HeldHandle;
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
// The writer held before is discarded by this, so it has to be finished first if its archive is
// wanted.
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

std::expected<ZipWriter, std::string> ZipWriter::create(const std::filesystem::path& path) {
    TRY_ASSIGN(created, open_with_zip_table<plugins::ZipWriterHandle>([&](const auto& t) { return t.create(path); }));
    return ZipWriter(std::make_unique<Impl>(created.first, created.second));
}

// Needs a writer that came from create and was not moved from, as impl_ is not tested here or in
// finish.
std::expected<void, ZipWriter::EntryError> ZipWriter::add(std::string_view name, std::string_view bytes) {
    return impl_->table->add(impl_->handle, name, bytes);
}

// The handle stays in impl_ afterwards, so discard still runs when the writer is dropped; the
// table's discard must therefore accept a finished handle.
std::expected<void, std::string> ZipWriter::finish() { return impl_->table->finish(impl_->handle); }

}  // namespace orvane_lib::platform
