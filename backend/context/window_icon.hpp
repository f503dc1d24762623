// The default window icon's pixels, embedded at build time from backend/context/window-icon.png
// (see window_icon.cmake).
#pragma once

#include <cstdint>
#include <span>

namespace orvane_lib::context {

struct EmbeddedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;  // row by row, four bytes a pixel, alpha not premultiplied
};

EmbeddedImage embedded_window_icon();

}  // namespace orvane_lib::context
