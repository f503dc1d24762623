// Diagnostics redaction on arbitrary bytes with secrets planted in every form a bundle must hide:
// the input's bytes 0x01 k put form k on a line of its own, everything else is text around them.
// No planted secret comes out, neither of the text redaction nor of the member redaction of a
// document that carries the same text, its forms as members and, when the input is JSON itself,
// the input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backend/app_services/diagnostics/diagnostics_redact.hpp"
#include "backend/records/json/text_reader.hpp"
#include "fuzz/check.hpp"

namespace {

constexpr std::string_view kSecret = "zq7SECRETv4";

constexpr std::array<std::string_view, 14> kForms = {
    "https://user:@@SECRET@@@git.example/r.git",
    "back https://h/cb#access_token=@@SECRET@@&state=1",
    "Authorization: Bearer @@SECRET@@",
    "bearer @@SECRET@@",
    "password=@@SECRET@@",
    "{\"X-Api-Key\": \"@@SECRET@@\"}",
    "Auth: @@SECRET@@",
    "{\"privateKey\":{\"d\":\"@@SECRET@@\"}}",
    "{\\\"sessionId\\\":\\\"@@SECRET@@\\\"}",
    "cd /mnt/@@SECRET@@/x",
    "\"/srv/@@SECRET@@/y\"",
    "/home/@@SECRET@@/z",
    "file:///media/@@SECRET@@/w",
    "token: '@@SECRET@@'",
};

std::string form(std::size_t k) {
    std::string text(kForms[k % kForms.size()]);
    const auto at = text.find("@@SECRET@@");
    return text.replace(at, 10, kSecret);
}

void check_clean(std::string_view out, std::string_view what, std::string_view input) {
    fuzz::check(out.find(kSecret) == std::string_view::npos, what, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace services = orvane_lib::app_services;
    using Value = orvane_lib::records::json::Value;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.find("SECRET") != std::string_view::npos) return 0;  // the carrier may not bring its own
    const std::optional<std::string> home = "/home/fuzz";

    std::string text;
    Value members = Value::object();
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\x01' && i + 1 < input.size()) {
            const auto k = static_cast<unsigned char>(input[++i]);
            text += "\n" + form(k) + "\n";
            members[std::string(input.substr(0, i % 16)) + "_token"] = form(k);
        } else {
            text.push_back(input[i]);
        }
    }
    check_clean(services::redact_diagnostics_text(text, home), "a planted secret survived the text redaction", input);

    Value document = {{"text", text},
                      {"members", members},
                      {"X-Api-Key", kSecret},
                      {"Auth", {{"user", kSecret}}},
                      {"privateKey", {kSecret}},
                      {"sessionId", 1},
                      {"/mnt/" + std::string(kSecret) + "/x", {{"/srv/" + std::string(kSecret) + "/y", text}}}};
    // Escapes could spell the secret inside the input's own strings: such an input brings its own.
    const auto dump = [](const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); };
    if (auto parsed = orvane_lib::records::json::parse_json_text(input)) {
        if (dump(*parsed).find("SECRET") != std::string::npos) return 0;
        document["input"] = std::move(*parsed);
    }
    services::redact_json_value(document, home);
    check_clean(dump(document), "a planted secret survived the member redaction", input);
    return 0;
}
