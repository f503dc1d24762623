// The tables through which a program that loads the heavy platform libraries on demand reaches
// them: text recognition (tesseract, leptonica, libpng), HTTP (libcurl), zip archives (libzip),
// the Secret Service (libsecret, GLib) and the digests, signature check and sealing of libcrypto.
// Each lives in a plugin module of its own, built from the same sources that other programs link
// directly; the module exports one C function, kPluginEntry, that answers its table when the
// caller was built with the same kPluginAbi and table size, and nothing otherwise (a module left
// from another build is refused, not called).
//
// Objects of the plugin (an open archive, an entry being read, a writer, a digest) cross as opaque handles
// that only the plugin's own functions use and free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "backend/platform/aead_seal.hpp"
#include "backend/platform/http_fetch.hpp"
#include "backend/platform/sha256.hpp"
#include "backend/platform/zip_reader.hpp"
#include "backend/platform/zip_writer.hpp"
#include "backend/records/services.hpp"

namespace orvane_lib::platform::plugins {

// Raised whenever a table below changes.
inline constexpr std::uint32_t kPluginAbi = 2;
inline constexpr const char* kPluginEntry = "quillmere_plugin_table";
// extern "C" const void* quillmere_plugin_table(std::uint32_t abi, std::size_t table_size);
using PluginEntry = const void* (*)(std::uint32_t, std::size_t);

struct OcrTable {
    std::expected<records::OcrResult, std::string> (*recognize_image_text)(std::span<const std::uint8_t> bytes);
};

struct HttpTable {
    std::optional<ParsedUrl> (*parse_url)(std::string_view text);
    std::expected<HttpHead, HttpError> (*http_get)(const HttpGet& request, const HttpSink& sink);
};

struct SecretTable {
    std::expected<std::optional<std::string>, std::string> (*lookup)(std::string_view label);
    std::expected<void, std::string> (*store)(std::string_view label, std::string_view description,
                                              std::string_view secret);
};

// The handles: an open archive, an entry being decompressed, a writer.
struct ZipArchiveHandle;
struct ZipEntryHandle;
struct ZipWriterHandle;

struct ZipTable {
    std::expected<ZipArchiveHandle*, std::string> (*open)(std::span<const std::uint8_t> bytes);
    std::expected<ZipArchiveHandle*, std::string> (*open_file)(const std::filesystem::path& path);
    void (*close)(ZipArchiveHandle* archive);
    std::uint64_t (*entry_count)(const ZipArchiveHandle* archive);
    std::expected<zip::EntryInfo, std::string> (*entry)(const ZipArchiveHandle* archive, std::uint64_t index);
    std::expected<ZipEntryHandle*, std::string> (*open_entry)(const ZipArchiveHandle* archive, std::uint64_t index);
    void (*close_entry)(ZipEntryHandle* entry);
    std::expected<std::size_t, std::string> (*read)(ZipEntryHandle* entry, std::span<char> buffer);

    std::expected<ZipWriterHandle*, std::string> (*create)(const std::filesystem::path& path);
    void (*discard)(ZipWriterHandle* writer);
    std::expected<void, ZipWriter::EntryError> (*add)(ZipWriterHandle* writer, std::string_view name,
                                                      std::string_view bytes);
    std::expected<void, std::string> (*finish)(ZipWriterHandle* writer);
};

// A digest being computed.
struct Sha256Handle;
struct Blake2bHandle;

struct CryptoTable {
    // nullptr when the library cannot make one.
    Sha256Handle* (*sha256_new)();
    void (*sha256_free)(Sha256Handle* digest);
    void (*sha256_reset)(Sha256Handle* digest);
    void (*sha256_update)(Sha256Handle* digest, std::string_view bytes);
    Sha256Digest (*sha256_finish)(Sha256Handle* digest);

    std::expected<Blake2bHandle*, std::string> (*blake2b_new)();
    void (*blake2b_free)(Blake2bHandle* digest);
    void (*blake2b_update)(Blake2bHandle* digest, std::string_view bytes);
    std::array<std::uint8_t, 64> (*blake2b_finish)(Blake2bHandle* digest);

    std::optional<std::string> (*base64_decode)(std::string_view text);
    bool (*ed25519_verify)(std::span<const std::uint8_t, 32> public_key, std::span<const std::uint8_t, 64> signature,
                           std::string_view message);
    std::expected<std::vector<std::uint8_t>, std::string> (*aead_seal)(AeadKey key,
                                                                       std::span<const std::uint8_t> associated,
                                                                       std::span<const std::uint8_t> plain);
    std::expected<std::vector<std::uint8_t>, std::string> (*aead_open)(AeadKey key,
                                                                       std::span<const std::uint8_t> associated,
                                                                       std::span<const std::uint8_t> sealed);
};

}  // namespace orvane_lib::platform::plugins

// Defines the module's entry answering `table` (a constant of one of the types above).
#define QUILLMERE_PLUGIN_TABLE(table)                                                                                \
    extern "C" __attribute__((visibility("default"))) const void* quillmere_plugin_table(std::uint32_t abi,          \
                                                                                         std::size_t table_size) {   \
        return abi == ::orvane_lib::platform::plugins::kPluginAbi && table_size == sizeof(table) ? &table : nullptr; \
    }
