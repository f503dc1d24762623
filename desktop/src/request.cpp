/*
 * Turns a request path, content type and body into a command with its payload, or into a refusal
 * with an HTTP status. The overloads for text and for parts try a direct JSON read first and pass
 * what that does not cover to the streaming overload. A body over the limit is refused with 413,
 * other unreadable bodies with 400.
 */
#include "desktop/request.hpp"

#include <numeric>

#include "desktop/body_parts.hpp"

namespace desktop {
namespace {

// Returns -1 for anything but a hex digit, because 0 is a valid result.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // An escape needs two characters after the percent sign. "%41" becomes "A" (4 * 16 + 1 =
        // 65), while "%4" and "%zz" are copied unchanged.
        if (in[i] == '%' && i + 2 < in.size()) {
            const int hi = hex_digit(in[i + 1]);
            const int lo = hex_digit(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                // Skips the two digits; the loop's own increment skips the percent sign. Decoded
                // output is not scanned again, so "%2541" ends as "%41".
                i += 2;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

// Drops a single leading slash before decoding, so a slash written as "%2F" stays in the command
// name.
std::string command_from_path(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    return percent_decode(path);
}

std::expected<CommandRequest, RequestRefusal> read_command_request(std::string_view path, std::string_view content_type,
                                                                   const BodySource& body, std::size_t limit) {
    auto payload = payload_from_source(body, content_type == "application/json", limit);
    if (!payload) {
        if (payload.error().too_large) return std::unexpected(RequestRefusal{413, std::move(payload.error().text)});
        // The detailed parser or read error is dropped in favour of the fixed text; only the 413
        // refusal keeps its own message.
        return std::unexpected(RequestRefusal{400, std::string(kInvalidBodyText)});
    }
    return CommandRequest{command_from_path(path), std::move(*payload)};
}

std::expected<CommandRequest, RequestRefusal> read_command_request(std::string_view path, std::string_view content_type,
                                                                   std::string_view body) {
    if (content_type == "application/json" && !body.empty() && body.size() <= kMaxBodyBytes) {
        const std::span<const char> piece(body.data(), body.size());
        // A failure here is not final: the body is read again through the streaming overload,
        // which decides on the refusal.
        if (auto value = read_json_pieces(std::span(&piece, 1))) {
            Payload payload;
            payload.body = std::move(*value);
            return CommandRequest{command_from_path(path), std::move(payload)};
        }
    }
    return read_command_request(path, content_type, text_source(body));
}

std::expected<CommandRequest, RequestRefusal> read_command_request(std::string_view path, std::string_view content_type,
                                                                   std::shared_ptr<std::vector<RawBody>> parts,
                                                                   std::size_t limit) {
    // Requires a non-null parts pointer. The std::size_t start value makes the sum run in that
    // type rather than int.
    const auto size = std::accumulate(parts->begin(), parts->end(), std::size_t{0},
                                      [](std::size_t sum, const RawBody& part) { return sum + part.size(); });
    if (content_type == "application/json" && size > 0 && size <= limit) {
        auto value = read_json_parts(*parts);
        // Unlike the text overload, a failed read is refused at once, without a second attempt.
        if (!value) return std::unexpected(RequestRefusal{400, std::string(kInvalidBodyText)});
        Payload payload;
        payload.body = std::move(*value);
        return CommandRequest{command_from_path(path), std::move(payload)};
    }
    // No arguments, too long, or bytes: as any other body.
    return read_command_request(path, content_type, joined_source(std::move(parts)), limit);
}

}  // namespace desktop
