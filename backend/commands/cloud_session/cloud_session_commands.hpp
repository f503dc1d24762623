// The cloud session's local keeping: the refresh token handed over between the front end and its
// store, and the cache of cloud media.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/commands/command_call.hpp"

namespace orvane_lib::commands::cloud_session {

// The handler validates the token before it starts the write task, so a refused token answers the
// validator's own error without the write prefix.
struct StoreRefreshTokenRequest {
    std::string token;
};

struct ReadCloudMediaCacheRequest {
    std::string reference;
};

// The handler resolves the app data folder first; if that fails, nothing is written and that error
// is answered without the write prefix.
struct WriteCloudMediaCacheRequest {
    std::string reference;
    std::vector<std::uint8_t> bytes;
};

Reply<void> delete_refresh_token(CommandCall&);
// An empty optional is a successful answer, distinct from an error text, which rejects the call.
Reply<std::optional<std::string>> load_refresh_token(CommandCall&);
// Null when nothing is cached under the reference.
Reply<std::optional<std::vector<std::uint8_t>>> read_cloud_media_cache(CommandCall&, const ReadCloudMediaCacheRequest&);
Reply<void> store_refresh_token(CommandCall&, const StoreRefreshTokenRequest&);
Reply<void> write_cloud_media_cache(CommandCall&, const WriteCloudMediaCacheRequest&);

}  // namespace orvane_lib::commands::cloud_session

namespace orvane_lib::records::json {

template <>
struct RecordDef<commands::cloud_session::StoreRefreshTokenRequest> {
    using R = commands::cloud_session::StoreRefreshTokenRequest;
    static constexpr std::string_view name = "StoreRefreshTokenRequest";
    // `token` is a required field: when CommandCall::request reads the record, a missing key
    // answers "invalid args `token`" and the handler gets no request.
    static inline const auto fields = std::make_tuple(field("token", &R::token));
};

template <>
struct RecordDef<commands::cloud_session::ReadCloudMediaCacheRequest> {
    using R = commands::cloud_session::ReadCloudMediaCacheRequest;
    static constexpr std::string_view name = "ReadCloudMediaCacheRequest";
    static inline const auto fields = std::make_tuple(field("reference", &R::reference));
};

template <>
struct RecordDef<commands::cloud_session::WriteCloudMediaCacheRequest> {
    using R = commands::cloud_session::WriteCloudMediaCacheRequest;
    static constexpr std::string_view name = "WriteCloudMediaCacheRequest";
    // Fields are read in this order, so when both are faulty the error names `reference`.
    static inline const auto fields = std::make_tuple(field("reference", &R::reference), field("bytes", &R::bytes));
};

}  // namespace orvane_lib::records::json
