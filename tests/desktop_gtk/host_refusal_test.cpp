// What the host refuses from its pages, before any command runs: requests from other origins or
// other views, other methods, navigation away from the application, external addresses it will
// not open, arguments nested too deep and bodies too long; and window sizes it will not take.
#include <algorithm>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "desktop/host_policy.hpp"
#include "desktop/request.hpp"

namespace {

// There is no slash at the end: this is compared as an origin, while the addresses that may load
// need the slash after it.
constexpr std::string_view kOrigin = "quillmere://localhost";

// One refusal case: what the host answers (0: taken or loaded) and with which text.
struct Refused {
    int status;
    std::string text;
};

// Turns "no refusal" into status 0 with an empty text, so accepted and refused requests fit in one
// table. The origin and the method may be null, which stands for a missing header or method.
Refused gate(bool own_window, const char* origin, const char* method) {
    auto refusal = desktop::command_request_refusal(own_window, origin, kOrigin, method);
    return refusal ? Refused{refusal->status, refusal->text} : Refused{0, ""};
}

TEST(HostRefusals, CommandRequestsComeOnlyFromTheApplicationsOwnPages) {
    struct Case {
        const char* what;
        bool own_window;
        const char* origin;
        const char* method;
        int status;
        std::string text;
    };
    // The origin has to match in full and in the same case: both a longer text that starts with
    // ours and a shorter one that ours starts with get 403. The right origin is not enough either,
    // as a view that is not one of our windows is refused with it.
    const Case cases[] = {
        {"own page", true, "quillmere://localhost", "POST", 0, ""},
        {"foreign origin", true, "https://evil.example", "POST", 403, "forbidden"},
        {"origin that only starts like ours", true, "quillmere://localhost.evil", "POST", 403, "forbidden"},
        {"origin that ours starts with", true, "quillmere://local", "POST", 403, "forbidden"},
        {"blank page", true, "null", "POST", 403, "forbidden"},
        {"no Origin header (no-cors)", true, nullptr, "POST", 403, "forbidden"},
        {"origin in another case", true, "QUILLMERE://localhost", "POST", 403, "forbidden"},
        {"a view that is not one of our windows", false, "quillmere://localhost", "POST", 403, "forbidden"},
        {"GET", true, "quillmere://localhost", "GET", 405, "method not allowed"},
        {"lower-case post", true, "quillmere://localhost", "post", 405, "method not allowed"},
        {"no method", true, "quillmere://localhost", nullptr, 405, "method not allowed"},
        // The origin is checked first: a foreign page learns nothing about the methods.
        {"foreign origin, GET", true, "https://evil.example", "GET", 403, "forbidden"},
    };
    for (const auto& c : cases) {
        auto got = gate(c.own_window, c.origin, c.method);
        EXPECT_EQ(got.status, c.status) << c.what;
        EXPECT_EQ(got.text, c.text) << c.what;
    }
}

TEST(HostRefusals, PagesStayOnTheApplicationAndOpenOnlyWebAndMailAddresses) {
    using desktop::Navigation;
    struct Case {
        bool new_window;
        std::string uri;
        Navigation expected;
    };
    const Case cases[] = {
        {false, "quillmere://localhost/", Navigation::Load},
        {false, "quillmere://localhost/index.html#/library", Navigation::Load},
        {true, "quillmere://localhost/", Navigation::Refuse},  // never a second window of our page
        {false, "quillmere://localhost", Navigation::Refuse},
        {false, "quillmere://localhost.evil/", Navigation::Refuse},
        {false, "quillmere://localhost@evil/", Navigation::Refuse},
        {false, "https://example.com/", Navigation::OpenOutside},
        {true, "https://example.com/", Navigation::OpenOutside},
        {true, "mailto:a@example.com?subject=Hi", Navigation::OpenOutside},
        {true, "mailto:a@example.com?attach=/etc/passwd", Navigation::Refuse},
        {false, "file:///etc/passwd", Navigation::Refuse},
        {false, "about:blank", Navigation::Refuse},
        {false, "javascript:alert(1)", Navigation::Refuse},
        {false, "ipc://localhost/e2e_paths", Navigation::Refuse},
        {false, "", Navigation::Refuse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop::navigation_of(c.new_window, c.uri, kOrigin), c.expected)
            << c.uri << (c.new_window ? " (new window)" : "");
}

desktop::BodySource in_pieces(std::string body, std::size_t piece) {
    // The position lives in the lambda, so every read needs a new source; the loop below makes one
    // for each piece size. Once the body is used up, the count returned is 0.
    return [body = std::move(body), piece,
            at = std::size_t{0}](std::span<char> buffer) mutable -> std::expected<std::size_t, std::string> {
        const auto n = std::min({piece, buffer.size(), body.size() - at});
        std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), n, buffer.begin());
        at += n;
        return n;
    };
}

TEST(HostRefusals, BodiesNestedTooDeepOrTooLongAreRefusedBeforeAnyCall) {
    // Each level takes two bytes, an opening and a closing bracket, so 300 levels are 600 bytes
    // and stay under the limit of 1000, while 200 levels are 400 bytes and exceed a limit of 300.
    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    struct Case {
        const char* what;
        std::string content_type;
        std::string body;
        std::size_t limit;
        int status;  // 0: read
        std::string text;
    };
    // {"b":[1,2]} is exactly 11 bytes, and the space after it makes 12. In the last case the depth
    // is already exceeded at byte 129, long before the limit of 300, yet the answer must be 413.
    // So an error in the JSON cannot be reported before the length of the body is known to be
    // within the limit.
    const Case cases[] = {
        {"128 levels", "application/json", nested(128), 1000, 0, ""},
        {"129 levels", "application/json", nested(129), 1000, 400, "invalid JSON arguments"},
        {"deep in an object", "application/json", "{\"a\":\n" + nested(300) + "}", 1000, 400, "invalid JSON arguments"},
        {"deep as raw bytes is just bytes", "", nested(300), 1000, 0, ""},
        {"at the limit", "application/json", R"({"b":[1,2]})", 11, 0, ""},
        {"one byte over", "application/json", R"({"b":[1,2]} )", 11, 413, "request body too large: more than 11 bytes"},
        {"raw bytes at the limit", "application/octet-stream", std::string(11, '\0'), 11, 0, ""},
        {"raw bytes over", "application/octet-stream", std::string(12, '\0'), 11, 413,
         "request body too large: more than 11 bytes"},
        {"deep and over: the size wins", "application/json", nested(200), 300, 413,
         "request body too large: more than 300 bytes"},
    };
    for (const auto& c : cases) {
        // The answer must not depend on how the stream is cut: single bytes, small pieces and the
        // whole body at once give the same status and text.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
            auto read = desktop::read_command_request("/c", c.content_type, in_pieces(c.body, piece), c.limit);
            EXPECT_EQ(read ? 0 : read.error().status, c.status) << c.what << ", pieces of " << piece;
            EXPECT_EQ(read ? "" : read.error().text, c.text) << c.what << ", pieces of " << piece;
        }
    }
}

TEST(HostRefusals, WindowSizesStayOnTheMonitor) {
    using desktop::WindowBox;
    const WindowBox area{0, 0, 1400, 900};
    // This area does not start at 0: it reaches from 1920 to 3200 across and from 24 to 1024 down,
    // so positions have to be held within its own edges.
    const WindowBox right_monitor{1920, 24, 1280, 1000};
    struct Case {
        const char* what;
        WindowBox current;
        int width, height;
        WindowBox area;
        WindowBox expected;
    };
    // The size is cut to the area first, to at least 1, and then the position is moved just far
    // enough for the window to fit. At 1000,600 a window of 780 x 560 goes to 1400 - 780 = 620 and
    // 900 - 560 = 340. On the second monitor 1920 + 1280 - 800 gives 2400, and 24 + 1000 - 600
    // gives 424. With an empty area the position is kept and the width stops at 8192.
    const Case cases[] = {
        {"fits: unchanged", {100, 50, 0, 0}, 780, 560, area, {100, 50, 780, 560}},
        {"40000 x 40000", {100, 50, 0, 0}, 40000, 40000, area, {0, 0, 1400, 900}},
        {"wider than the monitor only", {100, 50, 0, 0}, 40000, 500, area, {0, 50, 1400, 500}},
        {"fits but sticks out: moved back", {1000, 600, 0, 0}, 780, 560, area, {620, 340, 780, 560}},
        {"off the top left: moved in", {-300, -20, 0, 0}, 780, 560, area, {0, 0, 780, 560}},
        {"zero and negative sizes", {10, 10, 0, 0}, 0, -5, area, {10, 10, 1, 1}},
        {"second monitor", {2000, 100, 0, 0}, 40000, 40000, right_monitor, {1920, 24, 1280, 1000}},
        {"second monitor, sticking out", {3000, 900, 0, 0}, 800, 600, right_monitor, {2400, 424, 800, 600}},
        {"no monitor known", {10, 20, 0, 0}, 40000, 300, {0, 0, 0, 0}, {10, 20, 8192, 300}},
    };
    for (const auto& c : cases) {
        // Only the position in current differs between the cases; its width and height are 0
        // throughout, and the wanted size is passed separately.
        auto got = desktop::fit_to_monitor(c.current, c.width, c.height, c.area);
        EXPECT_EQ((std::tuple{got.x, got.y, got.width, got.height}),
                  (std::tuple{c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
            << c.what;
    }
}

}  // namespace
