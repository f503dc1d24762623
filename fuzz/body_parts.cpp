// Long bodies sent in numbered parts, on arbitrary requests. Each line of the input is one request
// address, "<command>?<query>#<part bytes>" (a leading "!" sends it from a second window, a line
// "~" lets a minute pass). The query reader never crashes and names a part only when its id and
// numbers are well formed; the joiner, with small limits, never holds more than they allow, and a
// joined body is exactly the latest bytes given for each of its parts, read back in order.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/body_parts.hpp"
#include "desktop/request.hpp"
#include "fuzz/check.hpp"

namespace {

using desktop::BodyPartJoiner;

// Spelled out as ASCII ranges, so the answer does not depend on the locale and a byte above 0x7F
// is refused.
bool id_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// True when a field of the query is named `name`.
bool names_field(std::string_view query, std::string_view name) {
    // Whole names are compared, so "parts=2" does not count as "part", while a bare "part" with no
    // "=" does: find then gives npos and substr keeps the entire field. A trailing "&" leaves an
    // empty query, which takes one more round and ends.
    while (true) {
        const auto amp = query.find('&');
        const auto field = query.substr(0, amp);
        if (field.substr(0, field.find('=')) == name) return true;
        if (amp == std::string_view::npos) return false;
        query = query.substr(amp + 1);
    }
}

// Judges the three answers of body_part_of_query apart: an error, an empty optional for an
// ordinary call, and a header.
void check_header(std::string_view query, std::string_view input) {
    const auto header = desktop::body_part_of_query(query);
    if (!header) {
        fuzz::check(header.error().status == 400 && header.error().text.starts_with("invalid body part: "),
                    "a badly named part is not refused with 400 and its reason", input);
        return;
    }
    if (!*header) {
        // A query that mentions even one of the three fields must be read as a part or refused;
        // taking it for an ordinary call would hand a fragment of a body to the command as if it
        // were whole.
        fuzz::check(!names_field(query, "body") && !names_field(query, "part") && !names_field(query, "parts"),
                    "a query naming part fields was taken for an ordinary call", input);
        return;
    }
    const auto& h = **header;
    fuzz::check(!h.id.empty() && h.id.size() <= 64, "a part id of the wrong length", input);
    for (char c : h.id) fuzz::check(id_character(c), "a part id with a character outside the set", input);
    fuzz::check(h.count > 0 && h.index < h.count, "a part numbered outside its count", input);
    // The id can be pasted in unescaped because the check above leaves no "&", "=", "#" or "%" in
    // it.
    const std::string again = "body=" + h.id + "&part=" + std::to_string(h.index) + "&parts=" + std::to_string(h.count);
    const auto reread = desktop::body_part_of_query(again);
    fuzz::check(
        reread && *reread && (*reread)->id == h.id && (*reread)->index == h.index && (*reread)->count == h.count,
        "a part header does not read back as itself", input);
}

}  // namespace

// The joiner, its clock and the record in `given` are all local, so each input starts from nothing
// and a finding replays the same way.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Small enough for short inputs to reach: five full parts make 40 bytes, past the 32 of one
    // body, and two full bodies make 64, past the 48 held together.
    BodyPartJoiner::Limits limits;
    limits.part_bytes = 8;
    limits.body_bytes = 32;
    limits.held_bytes = 48;
    limits.bodies = 3;
    limits.idle = std::chrono::seconds(60);
    BodyPartJoiner joiner(limits);
    auto now = BodyPartJoiner::Clock::time_point{};
    // The latest bytes given for each part of each body, by (window, id).
    std::map<std::pair<std::string, std::string>, std::map<std::size_t, desktop::RawBody>> given;

    std::string_view rest = input;
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        // Without the npos test, npos + 1 would wrap to 0 and the last line would be read forever.
        rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
        // Time moves only here and at "~", which adds up to 61 seconds and so passes the idle
        // limit of 60.
        now += std::chrono::seconds(1);
        if (line == "~") {
            now += std::chrono::seconds(60);
            joiner.evict_idle(now);
            continue;
        }
        std::string owner = "main";
        if (line.starts_with('!')) {
            owner = "quick-import";
            line.remove_prefix(1);
        }
        const std::string uri = "ipc://localhost/" + std::string(line);
        const auto query = desktop::query_of_uri(uri);
        fuzz::check(query.find('#') == std::string_view::npos, "a query kept its fragment", input);
        check_header(query, input);
        const auto header = desktop::body_part_of_query(query);
        if (!header || !*header) continue;

        const auto mark = line.find('?');
        const auto command = desktop::command_from_path("/" + std::string(line.substr(0, mark)));
        const auto hash = line.find('#');
        // The part's bytes run from the first "#" to the end of the line, so
        // "save?body=a&part=0&parts=2#x#y" carries "x#y".
        const auto fragment = hash == std::string_view::npos ? std::string_view{} : line.substr(hash + 1);
        desktop::RawBody bytes(fragment.begin(), fragment.end());
        const auto key = std::pair{owner, (*header)->id};
        const std::size_t index = (*header)->index;

        // `bytes` is copied rather than moved, since `given` records it below.
        auto outcome = joiner.add(owner, command, "application/octet-stream", **header, bytes, now);
        // Both limits are checked before the outcome is looked at, so they must hold after a
        // refusal too.
        fuzz::check(joiner.held_bytes() <= limits.held_bytes, "the partial bodies hold more than the limit", input);
        fuzz::check(joiner.partial_bodies() <= limits.bodies, "more partial bodies are kept than the limit", input);
        if (auto* refusal = std::get_if<desktop::RequestRefusal>(&outcome)) {
            fuzz::check(refusal->status == 400 || refusal->status == 413, "a part refused with another status", input);
            given.erase(key);  // a refused part ends its body
            continue;
        }
        // Recorded only once accepted; a part sent again replaces its earlier bytes.
        given[key][index] = bytes;
        if (std::holds_alternative<BodyPartJoiner::Stored>(outcome)) continue;

        auto& joined = std::get<BodyPartJoiner::Joined>(outcome);
        fuzz::check(joined.command == command, "a joined body names another command", input);
        fuzz::check(joined.parts->size() == (*header)->count, "a joined body has another number of parts", input);
        std::string expected;
        const auto& latest = given[key];
        for (std::size_t i = 0; i < joined.parts->size(); ++i) {
            const auto it = latest.find(i);
            fuzz::check(it != latest.end() && it->second == (*joined.parts)[i],
                        "a joined part is not the bytes last given for it", input);
            fuzz::check((*joined.parts)[i].size() <= limits.part_bytes, "a joined part is longer than a part may be",
                        input);
            expected.append((*joined.parts)[i].begin(), (*joined.parts)[i].end());
        }
        fuzz::check(expected.size() <= limits.body_bytes, "a joined body is longer than the limit", input);
        // The id may be used again for a new body, which must not be compared with this one's
        // parts.
        given.erase(key);

        // Read back through the source the request reader takes, in uneven pieces.
        auto source = desktop::joined_source(joined.parts);
        std::string read;
        char buffer[5];
        // Piece sizes run 1, 2, 3, 4, 5 and then 1 again, so reads start and stop at shifting
        // places within the parts. A piece is never 0, which lets a count of 0 mean the end.
        for (std::size_t piece = 1;; piece = piece % sizeof buffer + 1) {
            auto n = source(std::span<char>(buffer, piece));
            fuzz::check(n.has_value() && *n <= piece, "the joined source read past its buffer or failed", input);
            if (*n == 0) break;
            read.append(buffer, *n);
        }
        // An empty part in the middle must not read as the end, or `read` would fall short here.
        fuzz::check(read == expected, "the joined source does not read the parts in order", input);
    }
    return 0;
}
