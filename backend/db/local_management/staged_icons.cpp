/*
 * Staging hashes the bytes, stores them under the digest and returns prefix plus digest; reading
 * takes such a reference apart again and fetches the bytes by that digest. Those two lock the
 * state and reduce database errors to their message, while the plain load runs on a connection its
 * caller already holds.
 */
#include "backend/db/local_management/staged_icons.hpp"

#include "backend/platform/sha256.hpp"
#include "backend/records/staged_icon_reference.hpp"
#include "backend/text/try.hpp"

namespace orvane_lib::db {

DbResult<std::optional<std::vector<std::uint8_t>>> load_staged_icon_bytes(Connection& c, std::string_view hash) {
    return c.query_optional_value<std::vector<std::uint8_t>>("SELECT bytes FROM skill_icon_staging WHERE hash = ?1",
                                                             hash);
}

std::expected<std::string, std::string> stage_icon_bytes(DatabaseState& state, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return std::unexpected(std::string("图标字节为空"));
    // Hashing comes before the lock, so large bytes don't keep the connection busy.
    const std::string digest = platform::sha256_hex(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::string reference = std::string(records::kStagedIconPrefix) + digest;
    TRY_ASSIGN(connection, state.connection.lock());
    auto inserted = connection->execute("INSERT OR IGNORE INTO skill_icon_staging (hash, bytes) VALUES (?1, ?2)",
                                        digest, bytes);
    if (!inserted) return std::unexpected(std::move(inserted.error().message));
    return reference;
}

std::expected<std::vector<std::uint8_t>, std::string> read_staged_icon_bytes(DatabaseState& state,
                                                                             std::string_view reference) {
    // A malformed reference is turned away here, before the lock is taken.
    TRY_ASSIGN(digits, records::check_staged_icon_reference(reference));
    TRY_ASSIGN(connection, state.connection.lock());
    auto bytes = load_staged_icon_bytes(*connection, digits);
    if (!bytes) return std::unexpected(std::move(bytes.error().message));
    // The outer layer of the result carries a database error and the inner one a missing row,
    // hence two checks and the double dereference below.
    if (!*bytes) return std::unexpected("暂存图标不存在: " + std::string(reference));
    return std::move(**bytes);
}

}  // namespace orvane_lib::db
