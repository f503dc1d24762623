/*
 * Keeps one refresh token on disk in sealed form and finds the key that seals it. A write gets a
 * key from the Secret Service or the key file beside the token, making a new one when neither has
 * any, then seals the token and swaps the file in through a temporary sibling. A read recognises a
 * sealed file by its header, gathers the keys that may fit and tries them in order, while plain
 * text passes straight to the token check. The one piece of shared state is the flag that shuts
 * the Secret Service out, so it has to be set before the first read or write.
 */
#include "backend/cloud_session/refresh_token_store.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "backend/paths/app_data_dir.hpp"
#include "backend/platform/aead_seal.hpp"
#include "backend/platform/environment.hpp"
#include "backend/platform/fs.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/private_file.hpp"
#include "backend/platform/random.hpp"
#include "backend/platform/secret_store.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/text/try.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::cloud_session {
namespace {

namespace fs = platform::fs;
using Key = RefreshTokenKey;

auto logger() { return desktop::log::target("orvane_lib::cloud_session::refresh_token_store"); }
// Key files are checked against kAeadKeySize and then copied into a Key, so a difference between
// the two sizes would make that copy overrun or leave bytes unset.
static_assert(sizeof(Key) == platform::kAeadKeySize);

constexpr std::string_view kFileName = "refresh-token";
constexpr std::string_view kKeyFileName = "refresh-token.key";
constexpr std::string_view kKeyLabel = "refresh-token-key";
constexpr std::string_view kReadFailed = "本地会话凭据读取失败: ";
constexpr std::string_view kWriteFailed = "本地会话凭据写入失败: ";
// Counted in bytes, not characters: 4096 ASCII letters fit, but only 1365 characters of three
// bytes each.
constexpr std::size_t kMaxTokenBytes = 4096;
// Far above any sealed token; a bigger file is not one of ours and is not read whole.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

// A sealed file begins with these bytes. The first is a control character, which no valid token
// holds, so a plain token file can never be taken for a sealed one.
constexpr std::array<std::uint8_t, 8> kSealedHeader = {0x01, 'O', 'R', 'V', 'T', 'O', 'K', 0x01};

std::string prefixed(std::string_view prefix, std::string_view cause) {
    std::string text(prefix);
    text += cause;
    return text;
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Starts as false, so the Secret Service is used unless apply_key_file_override_from_environment
// has found its variable.
std::atomic<bool> g_key_file_only = false;

bool secret_service_wanted() { return !g_key_file_only; }

// Two lowercase digits per byte, high half first, so 0x0a becomes "0a". key_from_hex reads back
// just this form.
std::string hex_of(const Key& key) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string out;
    for (auto b : key) {
        out.push_back(kHexDigits[b >> 4]);
        out.push_back(kHexDigits[b & 0x0f]);
    }
    return out;
}

// Takes exactly 64 lowercase digits; an uppercase digit or any other length gives none. For
// example "ff" is read as 15 * 16 + 15 = 255.
std::optional<Key> key_from_hex(std::string_view text) {
    if (text.size() != 2 * platform::kAeadKeySize) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int hi = digit(text[2 * i]);
        const int lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return key;
}

// A disabled service, a failed lookup, an absent entry and a malformed one all come back as none,
// which lets callers move on to the key file without telling the cases apart.
std::optional<Key> secret_service_key() {
    if (!secret_service_wanted()) return std::nullopt;
    auto found = platform::secret_service_lookup(kKeyLabel);
    if (!found || !*found) return std::nullopt;
    return key_from_hex(**found);
}

// The key file's key; none when there is no file; an error when it is there but unusable.
std::expected<std::optional<Key>, std::string> key_file_key(const std::filesystem::path& key_path) {
    auto bytes = fs::read_file(key_path, 1024);
    if (!bytes) {
        // An absent file must stay distinct from an unusable one: sealing_key creates a file in
        // the first case and replaces it in the second.
        if (fs::is_not_found(bytes.error())) return std::optional<Key>{};
        return std::unexpected(platform::os_error_text(bytes.error()));
    }
    if (bytes->size() != platform::kAeadKeySize) return std::unexpected("the key file is damaged");
    Key key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return std::optional<Key>(key);
}

// A key file that cannot be used is replaced by a new key: nothing sealed with the old one can be
// opened anyway, and keeping it would refuse every later store. Another writer may replace it at
// the same moment, so the key sealed with is the one kept in the file afterwards.
std::expected<Key, std::string> replace_key_file(const std::filesystem::path& key_path, std::string_view why) {
    logger()->warn("会话凭据密钥文件无法使用（{}），已换用新密钥: {}", why, key_path.string());
    Key fresh{};
    if (!platform::fill_random_bytes(fresh)) return std::unexpected("no random key available");
    // The temporary file sits in the same folder as the key file, so the rename stays on one file
    // system, and the fresh UUID keeps two writers from sharing a name.
    const auto temp = key_path.parent_path() /
                      ("." + key_path.filename().string() + ".tmp-" + platform::new_uuid_text());
    TRY(platform::replace_private_file(key_path, temp, fresh));
    TRY_ASSIGN(kept, key_file_key(key_path));
    if (!kept) return std::unexpected("the key file vanished");
    return *kept;
}

// The key to seal with: the Secret Service's, else the key file's, else a new one kept in the
// Secret Service when it answers and in a new private key file when it does not.
std::expected<Key, std::string> sealing_key(const std::filesystem::path& key_path) {
    if (auto key = secret_service_key()) return *key;
    auto from_file = key_file_key(key_path);
    if (!from_file) return replace_key_file(key_path, from_file.error());
    if (*from_file) return **from_file;

    Key fresh{};
    if (!platform::fill_random_bytes(fresh)) return std::unexpected("no random key available");
    if (secret_service_wanted() &&
        platform::secret_service_store(kKeyLabel, "Quillmere session key", hex_of(fresh)).has_value()) {
        // Another writer may have stored its key at the same moment: seal with what is kept.
        if (auto kept = secret_service_key()) return *kept;
    }
    TRY_ASSIGN(created, platform::create_private_file(key_path, fresh));
    if (created) return fresh;
    // Reaching this point means the file already existed when creation was tried. The fresh key
    // was not kept there, so a token sealed with it could not be opened from that file later; the
    // key in the file is used.
    TRY_ASSIGN(winner, key_file_key(key_path));
    if (!winner) return std::unexpected("the key file vanished");
    return *winner;
}

// Every key that may have sealed the file; an error when there is none.
std::expected<std::vector<Key>, std::string> stored_keys(const std::filesystem::path& key_path) {
    // Both places are searched because a token may have been sealed with the key file's key while
    // the Secret Service did not answer, and must still open once it does. The Secret Service's
    // key comes first and is therefore tried first.
    std::vector<Key> keys;
    if (auto key = secret_service_key()) keys.push_back(*key);
    auto from_file = key_file_key(key_path);
    if (from_file && *from_file) keys.push_back(**from_file);
    if (!keys.empty()) return keys;
    // A key file error matters only when the Secret Service gave no key either; otherwise it is
    // dropped.
    if (!from_file) return std::unexpected(from_file.error());
    return std::unexpected("no key to open the stored session credential");
}

}  // namespace

void apply_key_file_override_from_environment() {
    // Only the presence of the variable counts, not its text. Calling this again after the
    // variable is gone turns the Secret Service back on.
    g_key_file_only = platform::environment_value(kKeyFileOnlyVariable).has_value();
}

bool key_file_only() { return g_key_file_only; }

std::expected<void, std::string> validate_refresh_token(std::string_view token) {
    if (token.empty() || token.size() > kMaxTokenBytes || !text::is_valid_utf8(token))
        return std::unexpected(std::string(kInvalidRefreshToken));
    // Code points are checked rather than bytes, since bytes 0x80 to 0x9F are also ordinary
    // continuation bytes: U+00C0 is C3 80 and passes, while U+0085 is C2 85 and is refused. The
    // UTF-8 check has to come first for this walk to be meaningful.
    std::size_t pos = 0;
    while (pos < token.size()) {
        const char32_t c = text::next_code_point(token, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::unexpected(std::string(kInvalidRefreshToken));
    }
    return {};
}

std::expected<std::filesystem::path, std::string> refresh_token_file_path() {
    TRY_ASSIGN(folder, paths::resolve_app_data_dir());
    if (auto made = fs::create_directories(folder); !made)
        return std::unexpected("无法创建应用数据目录: " + platform::os_error_text(made.error()));
    return folder / kFileName;
}

bool is_sealed_refresh_token_file(std::string_view content) {
    // The length test guards the comparison, which would otherwise read past the end of content
    // shorter than eight bytes.
    return content.size() >= kSealedHeader.size() &&
           std::equal(kSealedHeader.begin(), kSealedHeader.end(), as_bytes(content).begin());
}

std::expected<std::string, std::string> decode_refresh_token_file(std::string_view content,
                                                                  std::span<const RefreshTokenKey> keys) {
    std::string token;
    if (is_sealed_refresh_token_file(content)) {
        const auto sealed = as_bytes(content).subspan(kSealedHeader.size());
        // This text survives only when `keys` is empty; after failed attempts the error of the
        // last key tried is reported.
        std::string last_error = "no key to open the stored session credential";
        bool opened = false;
        for (const auto& key : keys) {
            // The header is passed here just as write_refresh_token_entry passes it when sealing,
            // so both calls must keep using the same bytes.
            auto plain = platform::aead_open(key, kSealedHeader, sealed);
            if (!plain) {
                last_error = plain.error();
                continue;
            }
            token.assign(plain->begin(), plain->end());
            opened = true;
            break;
        }
        if (!opened) return std::unexpected(prefixed(kReadFailed, last_error));
    } else {
        token = std::string(content);
    }
    // Tested ahead of validate_refresh_token, which would also refuse such bytes but with the
    // token format text instead of a read failure.
    if (!text::is_valid_utf8(token))
        return std::unexpected(prefixed(kReadFailed, "stream did not contain valid UTF-8"));
    TRY(validate_refresh_token(token));
    return token;
}

std::expected<std::optional<std::string>, std::string> read_refresh_token_entry() {
    TRY_ASSIGN(path, refresh_token_file_path());
    auto content = fs::read_file(path, kMaxFileBytes);
    if (!content) {
        // A missing file is a success without a token; other read errors are reported.
        if (fs::is_not_found(content.error())) return std::optional<std::string>{};
        return std::unexpected(prefixed(kReadFailed, platform::os_error_text(content.error())));
    }
    std::vector<Key> keys;
    // Keys are fetched for sealed content only, so a plain token loads even when neither key
    // source is usable.
    if (is_sealed_refresh_token_file(*content)) {
        auto found = stored_keys(path.parent_path() / kKeyFileName);
        if (!found) return std::unexpected(prefixed(kReadFailed, found.error()));
        keys = std::move(*found);
    }
    TRY_ASSIGN(token, decode_refresh_token_file(*content, keys));
    return std::optional<std::string>(std::move(token));
}

// The token is not validated here. One that breaks the rules would be sealed and stored, and then
// refused by the next read.
std::expected<void, std::string> write_refresh_token_entry(std::string_view token) {
    TRY_ASSIGN(path, refresh_token_file_path());
    auto key = sealing_key(path.parent_path() / kKeyFileName);
    if (!key) return std::unexpected(prefixed(kWriteFailed, key.error()));
    auto sealed = platform::aead_seal(*key, kSealedHeader, as_bytes(token));
    if (!sealed) return std::unexpected(prefixed(kWriteFailed, sealed.error()));
    // The file is the eight header bytes followed by the sealed block; decode_refresh_token_file
    // skips the same eight.
    std::vector<std::uint8_t> content(kSealedHeader.begin(), kSealedHeader.end());
    content.insert(content.end(), sealed->begin(), sealed->end());
    if (auto written = write_refresh_token_file(path, content); !written)
        return std::unexpected(prefixed(kWriteFailed, written.error()));
    return {};
}

std::expected<void, std::string> write_refresh_token_file(const std::filesystem::path& path,
                                                          std::span<const std::uint8_t> bytes) {
    // For `refresh-token` this gives a name starting with ".refresh-token.tmp-" and ending in a
    // new UUID, in the same folder so that the rename can replace the target.
    const auto temp = path.parent_path() / ("." + path.filename().string() + ".tmp-" + platform::new_uuid_text());
    return platform::replace_private_file(path, temp, bytes);
}

// Only the token file goes; the key stays where it is and seals the next token.
std::expected<void, std::string> delete_refresh_token_entry() {
    TRY_ASSIGN(path, refresh_token_file_path());
    auto removed = fs::remove_entry(path);
    if (!removed && !fs::is_not_found(removed.error()))
        return std::unexpected("本地会话凭据删除失败: " + platform::os_error_text(removed.error()));
    return {};
}

}  // namespace orvane_lib::cloud_session
