// The direct body reader on arbitrary bytes cut into pieces of arbitrary sizes. Whatever it reads
// must be exactly what the general body reader reads from the same body (every value of the same
// kind, byte lists as bytes), and a body the general reader refuses it must leave alone. The
// request built from those pieces as joined parts is the same one in every case.
//
// Input: byte 0 sets the piece size (0: one piece; else 1 to 255 bytes each); the rest is the body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "desktop/request.hpp"
#include "fuzz/check.hpp"
#include "tests/support/same_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] == 0 ? size : data[0];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<std::span<const char>> pieces;
    auto parts = std::make_shared<std::vector<desktop::RawBody>>();
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const auto part = body.substr(at, piece);
        pieces.emplace_back(part.data(), part.size());
        parts->emplace_back(part.begin(), part.end());
    }

    const auto direct = desktop::read_json_pieces(pieces);
    const auto general = desktop::payload_from_source(desktop::text_source(body), true);
    if (direct) {
        fuzz::check(general.has_value(), "read a body that the general reader refuses", body);
        fuzz::check(testsupport::same_json(*direct, general->json()), "read another value than the general reader",
                    body);
    }

    const auto joined = desktop::read_command_request("/c", "application/json", parts);
    fuzz::check(joined.has_value() == general.has_value(), "joined parts and the whole body differ in refusal", body);
    if (joined)
        fuzz::check(testsupport::same_json(joined->payload.json(), general->json()), "joined parts read another value",
                    body);
    return 0;
}
