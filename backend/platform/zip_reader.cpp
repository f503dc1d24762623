/*
 * Reads zip archives through libzip handles owned by move-only objects. Archive opens the
 * container from memory or from a file, entry describes one entry by index without decompressing
 * it, and open_entry gives an EntryReader that yields the content piece by piece. An EntryReader
 * draws on its Archive's handle, so the Archive must stay alive while the entry is read.
 */
#include "backend/platform/zip_reader.hpp"

#include <zip.h>

namespace orvane_lib::platform::zip {

namespace {

std::string archive_error_text(::zip_t* archive) {
    const char* text = ::zip_strerror(archive);
    return text ? text : "zip error";
}

// For a bare error code that no archive handle holds. The text is copied before zip_error_fini,
// which may free the memory it points to.
std::string code_error_text(int code) {
    ::zip_error_t error;
    ::zip_error_init_with_code(&error, code);
    std::string text = ::zip_error_strerror(&error);
    ::zip_error_fini(&error);
    return text;
}

}  // namespace

struct EntryReader::Impl {
    ::zip_file_t* file = nullptr;
    ~Impl() {
        if (file) ::zip_fclose(file);
    }
};

// Defaulted here rather than in the header because unique_ptr needs the complete Impl to delete
// it.
EntryReader::EntryReader() = default;
EntryReader::~EntryReader() = default;
EntryReader::EntryReader(EntryReader&&) noexcept = default;
EntryReader& EntryReader::operator=(EntryReader&&) noexcept = default;

std::expected<std::size_t, std::string> EntryReader::read(std::span<char> buffer) {
    // A default-constructed or moved-from reader has no Impl and gets this error instead of a null
    // dereference.
    if (!impl_ || !impl_->file) return std::unexpected(std::string("entry not open"));
    const ::zip_int64_t n = ::zip_fread(impl_->file, buffer.data(), buffer.size());
    if (n < 0) {
        const char* text = ::zip_file_strerror(impl_->file);
        return std::unexpected(std::string(text ? text : "zip read error"));
    }
    return static_cast<std::size_t>(n);
}

struct Archive::Impl {
    ::zip_t* archive = nullptr;
    ~Impl() {
        // zip_discard closes the archive without writing anything and has no failure to report,
        // which suits a destructor.
        if (archive) ::zip_discard(archive);
    }
};

Archive::Archive() = default;
Archive::~Archive() = default;
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;

std::expected<Archive, std::string> Archive::open(std::span<const std::uint8_t> bytes) {
    ::zip_error_t error;
    ::zip_error_init(&error);
    ::zip_source_t* source = ::zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string text = ::zip_error_strerror(&error);
        ::zip_error_fini(&error);
        return std::unexpected(std::move(text));
    }
    ::zip_t* opened = ::zip_open_from_source(source, ZIP_RDONLY, &error);
    // zip_open_from_source takes over the source only when it succeeds, so on this path the source
    // must still be freed here. The text is copied out before zip_error_fini.
    if (!opened) {
        std::string text = ::zip_error_strerror(&error);
        ::zip_error_fini(&error);
        ::zip_source_free(source);
        return std::unexpected(std::move(text));
    }
    ::zip_error_fini(&error);
    Archive archive;
    archive.impl_ = std::make_unique<Impl>();
    archive.impl_->archive = opened;
    return archive;
}

std::expected<Archive, std::string> Archive::open_file(const std::filesystem::path& path) {
    int code = 0;
    ::zip_t* opened = ::zip_open(path.c_str(), ZIP_RDONLY, &code);
    // With no handle to ask, the reason comes from code.
    if (!opened) return std::unexpected(code_error_text(code));
    Archive archive;
    archive.impl_ = std::make_unique<Impl>();
    archive.impl_->archive = opened;
    return archive;
}

// Needs an opened archive, as do entry and open_entry: impl_ is used without a check, so a
// default-constructed or moved-from Archive must not be asked.
std::uint64_t Archive::entry_count() const {
    const ::zip_int64_t n = ::zip_get_num_entries(impl_->archive, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::expected<EntryInfo, std::string> Archive::entry(std::uint64_t index) const {
    ::zip_stat_t st;
    ::zip_stat_init(&st);
    if (::zip_stat_index(impl_->archive, index, 0, &st) != 0)
        return std::unexpected(archive_error_text(impl_->archive));
    // zip_stat_index marks in valid which fields it has filled. An entry lacking one of these four
    // is reported as inconsistent, so the values copied below are all real ones.
    constexpr auto kNeeded = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((st.valid & kNeeded) != kNeeded) return std::unexpected(code_error_text(ZIP_ER_INCONS));
    EntryInfo info;
    // Copied into a string of its own, since st.name points into memory that the archive owns.
    info.name = st.name;
    info.declared_size = st.size;
    info.method = st.comp_method;
    info.encrypted = st.encryption_method != ZIP_EM_NONE;
    ::zip_uint8_t opsys = 0;
    ::zip_uint32_t attributes = 0;
    // zip_stat_t does not carry these two, hence the second call. How the attributes are to be
    // read depends on the host system, so both are handed on.
    if (::zip_file_get_external_attributes(impl_->archive, index, 0, &opsys, &attributes) != 0)
        return std::unexpected(archive_error_text(impl_->archive));
    info.host_system = opsys;
    info.external_attributes = attributes;
    return info;
}

std::expected<EntryReader, std::string> Archive::open_entry(std::uint64_t index) const {
    ::zip_file_t* file = ::zip_fopen_index(impl_->archive, index, 0);
    if (!file) return std::unexpected(archive_error_text(impl_->archive));
    EntryReader reader;
    // EntryReader keeps Impl and impl_ private; Archive reaches them as its friend.
    reader.impl_ = std::make_unique<EntryReader::Impl>();
    reader.impl_->file = file;
    return reader;
}

}  // namespace orvane_lib::platform::zip
