/*
 * Builds a zip file with libzip: create opens the archive, add queues an entry with its bytes, and
 * finish writes the file. A writer destroyed without a successful finish discards what was queued.
 * Entries get one fixed date, time and set of attributes, so these do not vary with the moment of
 * writing.
 */
#include "backend/platform/zip_writer.hpp"

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace orvane_lib::platform {
namespace {

std::string archive_error(zip_t* archive) {
    const char* text = zip_strerror(archive);
    return text ? text : "unknown zip error";
}

// 1980-01-01 in the DOS date form: (year - 1980) << 9 | month << 5 | day.
constexpr zip_uint16_t kEarliestDosDate = (1 << 5) | 1;

}  // namespace

struct ZipWriter::Impl {
    zip_t* archive = nullptr;
    // archive is null here after a successful finish, because zip_close has then freed the handle.
    ~Impl() {
        if (archive) zip_discard(archive);
    }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

std::expected<ZipWriter, std::string> ZipWriter::create(const std::filesystem::path& path) {
    int code = 0;
    // ZIP_TRUNCATE ignores the content of an existing file, so its old entries do not carry over.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    auto impl = std::make_unique<Impl>();
    impl->archive = archive;
    return ZipWriter(std::move(impl));
}

std::expected<void, ZipWriter::EntryError> ZipWriter::add(std::string_view name, std::string_view bytes) {
    zip_t* archive = impl_->archive;
    // libzip reads the source only when the archive is closed, so it gets a copy it frees itself.
    void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
    // malloc(0) may return null, which would look like a lack of memory here; asking for at least
    // one byte avoids that.
    if (!copy) return std::unexpected(EntryError{EntryError::Stage::Content, "out of memory"});
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
    // Ownership moves in steps: copy is ours until the source exists, the source (which then frees
    // copy) is ours until zip_file_add succeeds, and after that the archive owns both.
    if (!source) {
        std::free(copy);
        return std::unexpected(EntryError{EntryError::Stage::Content, archive_error(archive)});
    }
    const std::string entry_name(name);
    const zip_int64_t index = zip_file_add(archive, entry_name.c_str(), source, ZIP_FL_ENC_UTF_8);
    // A name already in the archive also ends here, as ZIP_FL_OVERWRITE is not given.
    if (index < 0) {
        zip_source_free(source);
        return std::unexpected(EntryError{EntryError::Stage::Start, archive_error(archive)});
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // Level 0 asks for the default deflate level, not for none. Time 0 is midnight.
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive, at, 0, kEarliestDosDate, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, 0) != 0)
        return std::unexpected(EntryError{EntryError::Stage::Start, archive_error(archive)});
    return {};
}

std::expected<void, std::string> ZipWriter::finish() {
    // On failure zip_close leaves the handle open, so its error can be read and ~Impl discards it.
    // On success the handle is gone and must be cleared, or ~Impl would free it again; no add or
    // second finish may follow.
    if (zip_close(impl_->archive) != 0) return std::unexpected(archive_error(impl_->archive));
    impl_->archive = nullptr;
    return {};
}

}  // namespace orvane_lib::platform
