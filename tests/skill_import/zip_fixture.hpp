// Zip archives made in the test with libzip's writer: files, folders, Unix links, and the odd
// entries hostile packages carry (other compression methods, encryption, lying sizes).
#pragma once

#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ziptest {

struct Entry {
    std::string name;
    std::string content;
    enum class Kind { File, Folder, Link } kind = Kind::File;
    std::int32_t method = ZIP_CM_DEFLATE;
    bool encrypted = false;
};

inline Entry file(std::string name, std::string content) { return {std::move(name), std::move(content)}; }
inline Entry folder(std::string name) { return {std::move(name), "", Entry::Kind::Folder}; }
inline Entry link(std::string name, std::string target) {
    return {std::move(name), std::move(target), Entry::Kind::Link};
}

inline std::string make_zip(const std::vector<Entry>& entries) {
    const auto path = std::filesystem::temp_directory_path() / ("quillmere-zip-" + std::to_string(::getpid()) + ".zip");
    std::filesystem::remove(path);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        ADD_FAILURE() << "zip_open " << error;
        return {};
    }
    for (const auto& e : entries) {
        zip_int64_t index = -1;
        if (e.kind == Entry::Kind::Folder) {
            index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip copies nothing here: the buffer must live until zip_close.
            zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
            index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
        if (index < 0) {
            ADD_FAILURE() << "zip add " << e.name << ": " << zip_strerror(archive);
            continue;
        }
        const auto added = static_cast<zip_uint64_t>(index);
        if (e.kind != Entry::Kind::Folder) zip_set_file_compression(archive, added, e.method, 0);
        if (e.kind == Entry::Kind::Link)
            zip_file_set_external_attributes(archive, added, 0, ZIP_OPSYS_UNIX, 0120777u << 16);
        if (e.encrypted) zip_file_set_encryption(archive, added, ZIP_EM_AES_256, "secret");
    }
    if (zip_close(archive) != 0) {
        ADD_FAILURE() << "zip_close: " << zip_strerror(archive);
        zip_discard(archive);
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return bytes;
}

// Rewrites the uncompressed size of every entry, in the local and the central headers, so the
// archive declares `size` whatever its data inflates to.
inline void declare_size(std::string& zip, std::uint32_t size) {
    const auto patch = [&](std::string_view signature, std::size_t offset) {
        for (auto pos = zip.find(signature); pos != std::string::npos; pos = zip.find(signature, pos + 4))
            std::memcpy(zip.data() + pos + offset, &size, 4);  // little-endian, as zip is
    };
    patch(std::string_view("PK\x03\x04", 4), 22);
    patch(std::string_view("PK\x01\x02", 4), 24);
}

inline std::span<const std::uint8_t> bytes_of(const std::string& zip) {
    return {reinterpret_cast<const std::uint8_t*>(zip.data()), zip.size()};
}

}  // namespace ziptest
