// Images a page hands to the clipboard, on arbitrary bytes. An input starting with "{" is the JSON
// body of the call (its "image" as byte values, read as the host reads it); any other input is the
// encoded bytes themselves. The decode never crashes, refuses with one of its own texts, and
// yields only images within the side limit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "desktop/gtk_plugins.hpp"
#include "desktop/request.hpp"
#include "fuzz/check.hpp"

namespace {

constexpr int kMaxSide = 12000;

bool known_refusal(const std::string& text) {
    return text == "the image is empty" || text == "the image is too large" ||
           text.starts_with("the image cannot be read") || text == "missing image" || text == "image not found" ||
           text == "the image must be bytes" || text == "the image must be bytes or an image id";
}

void check_answer(const std::expected<desktop::ImageSize, std::string>& size, std::string_view input) {
    if (!size) {
        fuzz::check(known_refusal(size.error()), "an image refused with a text of no known reason", input);
        return;
    }
    fuzz::check(size->width > 0 && size->height > 0, "an image of no pixels was taken", input);
    fuzz::check(size->width <= kMaxSide && size->height <= kMaxSide, "an image past the side limit was taken", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.starts_with('{')) {
        auto request = desktop::read_command_request("/plugin:clipboard-manager|write_image", "application/json",
                                                     input);
        if (!request || request->payload.is_raw()) return 0;
        check_answer(desktop::write_image_size(request->payload.json()), input);
        return 0;
    }
    const auto bytes = std::span<const std::uint8_t>(data, size);
    const auto answer = desktop::clipboard_image_size(bytes);
    check_answer(answer, input);
    // The same bytes as the page sends them, as byte values, decode to the same answer.
    if (size <= 4096) {
        std::string body = R"({"image":[)";
        for (std::size_t i = 0; i < size; ++i) body += (i ? "," : "") + std::to_string(data[i]);
        body += "]}";
        auto request = desktop::read_command_request("/plugin:clipboard-manager|write_image", "application/json", body);
        fuzz::check(request && !request->payload.is_raw(), "byte values of an image were not read as arguments", input);
        const auto again = desktop::write_image_size(request->payload.json());
        fuzz::check(again.has_value() == answer.has_value(), "byte values and bytes decode differently", input);
        if (again && answer)
            fuzz::check(again->width == answer->width && again->height == answer->height,
                        "byte values and bytes decode to different sizes", input);
    }
    return 0;
}
