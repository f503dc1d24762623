// The session's refresh token at rest: one file `refresh-token` in the app data folder, holding the
// token sealed with a key that lives in the desktop's Secret Service or, when none answers, in a
// private key file beside it. A file that holds the token as plain text (as earlier versions wrote
// it) still loads. The token is opaque: it never reaches an error text or a log line.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane_lib::cloud_session {

inline constexpr std::string_view kInvalidRefreshToken = "refresh token 格式无效";
inline constexpr std::string_view kKeyFileOnlyVariable = "QUILLMERE_TEST_KEY_FILE";

// Test runs keep the key in the key file only, never in the desktop's keyring, when
// QUILLMERE_TEST_KEY_FILE is set. Only the command runner and automation mode call this; a normal
// start never reads the variable, so its key goes to the keyring whatever the environment says.
void apply_key_file_override_from_environment();
bool key_file_only();

// 1 to 4096 bytes of UTF-8 with no control character (below U+0020, U+007F to U+009F).
std::expected<void, std::string> validate_refresh_token(std::string_view token);

// The path of `refresh-token`, after creating the app data folder when it is missing.
std::expected<std::filesystem::path, std::string> refresh_token_file_path();

// The stored token, or none when no token is stored.
std::expected<std::optional<std::string>, std::string> read_refresh_token_entry();

// Stores a token that passed `validate_refresh_token`, replacing the stored one.
std::expected<void, std::string> write_refresh_token_entry(std::string_view token);

// Removes the stored token; no token stored counts as removed.
std::expected<void, std::string> delete_refresh_token_entry();

// Writes `bytes` to a new private temporary sibling of `path` and renames it onto `path`; the
// error is the system's text, and the old file stays whole on failure.
std::expected<void, std::string> write_refresh_token_file(const std::filesystem::path& path,
                                                          std::span<const std::uint8_t> bytes);

using RefreshTokenKey = std::array<std::uint8_t, 32>;

// True when the content is a sealed block rather than a plain token (which can never look like one).
bool is_sealed_refresh_token_file(std::string_view content);

// What a token file's content holds: a sealed block opened with the first of `keys` that fits, or
// plain text taken as it is; the result is checked like a token being stored.
std::expected<std::string, std::string> decode_refresh_token_file(std::string_view content,
                                                                  std::span<const RefreshTokenKey> keys);

}  // namespace orvane_lib::cloud_session
