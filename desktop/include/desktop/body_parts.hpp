// Large request bodies arrive in parts. WebKit hands a request's whole body from the web process
// to the program on the main loop, so a body of hundreds of megabytes would hold every window for
// seconds before the program sees a byte of it. The pages therefore send a long body as numbered
// parts of at most kBodyPartBytes, each its own request, and the host joins them here before the
// joined body is read as one. Parts of a body that never completes are evicted after a quiet
// time, and everything held at once is capped, so a page cannot make the host hoard memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/invocation.hpp"
#include "desktop/request.hpp"

namespace desktop {

inline constexpr std::size_t kBodyPartBytes = std::size_t{1024} * 1024;

// Where a part belongs, from the request's query: "body=<id>&part=<index>&parts=<count>".
struct BodyPartHeader {
    std::string id;  // 1 to 64 letters, digits, "-" or "_", chosen by the page
    std::size_t index = 0;
    std::size_t count = 0;
};

// The part a query names; nullopt for a query that names none (an ordinary call), and a refusal
// for a query that names a part badly.
std::expected<std::optional<BodyPartHeader>, RequestRefusal> body_part_of_query(std::string_view query);

// The query of a request address ("ipc://localhost/cmd?body=..." gives "body=..."), without
// any fragment; empty when there is none.
std::string_view query_of_uri(std::string_view uri);

// The parts of a joined body, in order, as a source the request reader takes. Each part is let go
// once it has been read, so reading a joined body never holds it twice.
BodySource joined_source(std::shared_ptr<std::vector<RawBody>> parts);

class BodyPartJoiner {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t part_bytes = kBodyPartBytes;
        std::size_t body_bytes = kMaxBodyBytes;      // one joined body
        std::size_t held_bytes = 2 * kMaxBodyBytes;  // all partial bodies together
        std::size_t bodies = 16;                     // partial bodies at once; the oldest goes first
        Clock::duration idle = std::chrono::seconds(60);
    };

    // The part was kept; the body is not complete yet.
    struct Stored {};
    // The last missing part arrived: the whole body, its parts in order.
    struct Joined {
        std::string command;
        std::string content_type;
        std::shared_ptr<std::vector<RawBody>> parts;
    };
    using Outcome = std::variant<Stored, Joined, RequestRefusal>;

    BodyPartJoiner() = default;
    explicit BodyPartJoiner(Limits limits) : limits_(limits) {}

    // Takes one part. `owner` keeps the bodies of different windows apart; every part of a body
    // must name the same command, content type and count. A refused part ends its whole body.
    Outcome add(std::string_view owner, std::string_view command, std::string_view content_type,
                const BodyPartHeader& header, RawBody bytes, Clock::time_point now);

    // Drops every partial body that has received nothing for the idle time.
    void evict_idle(Clock::time_point now);

    std::size_t held_bytes() const;
    std::size_t partial_bodies() const;
    const Limits& limits() const { return limits_; }

private:
    struct Partial {
        std::string command;
        std::string content_type;
        std::vector<std::optional<RawBody>> parts;
        std::size_t received = 0;
        std::size_t bytes = 0;
        Clock::time_point touched;
    };
    using Key = std::pair<std::string, std::string>;  // owner, id

    void drop(std::map<Key, Partial>::iterator at);
    void evict_idle_locked(Clock::time_point now);

    Limits limits_;
    mutable std::mutex mutex_;
    std::map<Key, Partial> partial_;
    std::size_t held_ = 0;
};

}  // namespace desktop
