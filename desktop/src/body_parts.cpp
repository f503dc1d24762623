/*
 * Reads the query fields that mark a request body as one part of a larger one, and joins such
 * parts once all have arrived. A header from body_part_of_query can go to BodyPartJoiner::add with
 * the part's bytes; add stores the part, refuses it or returns the joined body, whose parts
 * joined_source can then hand out as a stream. Parts may come in any order. The map of unfinished
 * bodies and held_, the sum of their bytes, are guarded by one mutex and must change together.
 */
#include "desktop/body_parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace desktop {
namespace {

RequestRefusal bad_part(std::string_view why) { return {400, fmt::format("invalid body part: {}", why)}; }

RequestRefusal too_large(std::size_t limit) {
    return {413, fmt::format("{}: more than {} bytes", kBodyTooLargeText, limit)};
}

// The ranges are spelled out so that the result does not depend on the locale; letters outside
// ASCII are refused.
bool valid_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Decimal digits only: no sign, no blanks, no overflow.
std::optional<std::size_t> whole_number(std::string_view text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not a digit, so `12a` is caught by the end
    // check. Leading zeros pass: `007` is 7.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// For `/run?part=0#top` this gives `part=0`. The result is a view into `uri` and lives no longer
// than its text.
std::string_view query_of_uri(std::string_view uri) {
    const auto mark = uri.find('?');
    if (mark == std::string_view::npos) return {};
    auto query = uri.substr(mark + 1);
    if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    return query;
}

// There are three outcomes: a header, nullopt when none of the three fields is present (an
// ordinary request), or a refusal. For example, `body=a1&part=0&parts=2` gives id `a1`, index 0
// and count 2. Values are compared as they stand, without percent-decoding.
std::expected<std::optional<BodyPartHeader>, RequestRefusal> body_part_of_query(std::string_view query) {
    std::optional<std::string_view> id, index, count;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto eq = field.find('=');
        const auto name = field.substr(0, eq);
        // A field without `=` counts as given with an empty value, so a bare `part` is refused
        // further down and not taken as absent.
        const auto value = eq == std::string_view::npos ? std::string_view{} : field.substr(eq + 1);
        std::optional<std::string_view>* slot = name == "body"    ? &id
                                                : name == "part"  ? &index
                                                : name == "parts" ? &count
                                                                  : nullptr;
        if (!slot) continue;  // other fields are not ours to judge
        if (slot->has_value()) return std::unexpected(bad_part(fmt::format("`{}` given twice", name)));
        *slot = value;
    }
    if (!id && !index && !count) return std::nullopt;
    if (!id || !index || !count) return std::unexpected(bad_part("`body`, `part` and `parts` go together"));
    if (!valid_id(*id)) return std::unexpected(bad_part("`body` must be 1 to 64 letters, digits, - or _"));
    auto i = whole_number(*index);
    auto n = whole_number(*count);
    // Indexes start at 0, so with `parts=3` the valid ones are 0, 1 and 2.
    if (!i || !n || *n == 0 || *i >= *n) return std::unexpected(bad_part("`part` must be below `parts`"));
    return BodyPartHeader{std::string(*id), *i, *n};
}

BodySource joined_source(std::shared_ptr<std::vector<RawBody>> parts) {
    struct State {
        std::shared_ptr<std::vector<RawBody>> parts;
        std::size_t part = 0, at = 0;
    };
    // The position lives behind a shared pointer, so copies of the returned function continue one
    // common read.
    auto state = std::make_shared<State>(State{std::move(parts)});
    // Fills the buffer across part borders. With parts of 3 and 5 bytes and a buffer of 4, the
    // calls return 4 (3 + 1), then 4, then 0 for the end. An empty part takes nothing and is
    // stepped over.
    return [state](std::span<char> buffer) -> std::expected<std::size_t, std::string> {
        auto& list = *state->parts;
        std::size_t n = 0;
        while (n < buffer.size() && state->part < list.size()) {
            auto& current = list[state->part];
            const auto take = std::min(buffer.size() - n, current.size() - state->at);
            std::copy_n(current.begin() + static_cast<std::ptrdiff_t>(state->at), take,
                        buffer.begin() + static_cast<std::ptrdiff_t>(n));
            n += take;
            state->at += take;
            if (state->at == current.size()) {
                // Swapping with an empty body gives the memory back at once, so a long body
                // shrinks while it is being read.
                RawBody().swap(current);
                state->part += 1;
                state->at = 0;
            }
        }
        return n;
    };
}

void BodyPartJoiner::drop(std::map<Key, Partial>::iterator at) {
    // The count is read through the iterator, so it must be subtracted before the erase. The
    // caller holds the mutex.
    held_ -= at->second.bytes;
    partial_.erase(at);
}

void BodyPartJoiner::evict_idle_locked(Clock::time_point now) {
    for (auto it = partial_.begin(); it != partial_.end();) {
        // Taken before a possible drop, which makes `it` invalid; the other map iterators stay
        // good.
        auto next = std::next(it);
        if (now - it->second.touched >= limits_.idle) drop(it);
        it = next;
    }
}

void BodyPartJoiner::evict_idle(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    evict_idle_locked(now);
}

std::size_t BodyPartJoiner::held_bytes() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t BodyPartJoiner::partial_bodies() const {
    std::lock_guard lock(mutex_);
    return partial_.size();
}

BodyPartJoiner::Outcome BodyPartJoiner::add(std::string_view owner, std::string_view command,
                                            std::string_view content_type, const BodyPartHeader& header, RawBody bytes,
                                            Clock::time_point now) {
    std::lock_guard lock(mutex_);
    evict_idle_locked(now);
    // The owner is part of the key, so equal ids from two owners name two separate bodies.
    const Key key{std::string(owner), header.id};
    auto it = partial_.find(key);
    // A refusal also throws away what has been stored of the body, so its sender has to start
    // again. `it` is captured by reference and therefore also covers an entry created further
    // down.
    auto refuse = [&](RequestRefusal refusal) -> Outcome {
        if (it != partial_.end()) drop(it);
        return refusal;
    };
    if (header.count == 0 || header.index >= header.count) return refuse(bad_part("`part` must be below `parts`"));
    // Counted without multiplying, which could wrap: more parts than the limit allows is too long.
    if (header.count - 1 > limits_.body_bytes / limits_.part_bytes) return refuse(too_large(limits_.body_bytes));
    if (bytes.size() > limits_.part_bytes) return refuse(too_large(limits_.part_bytes));
    if (it == partial_.end()) {
        // Room for one more body: the one that has waited longest goes.
        while (partial_.size() >= limits_.bodies) {
            auto oldest = std::ranges::min_element(partial_, {},
                                                   [](const auto& entry) { return entry.second.touched; });
            drop(oldest);
        }
        Partial fresh{std::string(command), std::string(content_type), {}, 0, 0, now};
        // One empty slot per expected part; an empty slot is how a missing part is told from one
        // that arrived with no bytes.
        fresh.parts.resize(header.count);
        it = partial_.emplace(key, std::move(fresh)).first;
    }
    auto& body = it->second;
    if (body.command != command || body.content_type != content_type || body.parts.size() != header.count)
        return refuse(bad_part("parts of one body must name the same command, content type and count"));
    if (body.parts[header.index]) return refuse(bad_part(fmt::format("part {} given twice", header.index)));
    if (body.bytes + bytes.size() > limits_.body_bytes) return refuse(too_large(limits_.body_bytes));
    // This limit covers the unfinished bodies of all owners together.
    if (held_ + bytes.size() > limits_.held_bytes) return refuse(too_large(limits_.held_bytes));
    // The checks are done, so from here on both byte counts and the slot change together.
    body.bytes += bytes.size();
    held_ += bytes.size();
    body.parts[header.index] = std::move(bytes);
    body.received += 1;
    body.touched = now;
    if (body.received < body.parts.size()) return Stored{};
    Joined joined{std::move(body.command), std::move(body.content_type), std::make_shared<std::vector<RawBody>>()};
    joined.parts->reserve(body.parts.size());
    for (auto& part : body.parts) joined.parts->push_back(std::move(*part));
    // The moves above leave `body.bytes` as it was, so drop still subtracts the right amount. From
    // here the joined body no longer counts towards held_.
    drop(it);
    return joined;
}

}  // namespace desktop
