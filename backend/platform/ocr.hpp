// Text recognition of images with tesseract: the image is decoded by leptonica (JPEG, WebP, GIF,
// TIFF, BMP, told apart by their content) or, for PNG, by libpng row by row to grey, scaled down
// while it is read; the engine is made for the user's locale or, when
// that gives none, for the best of the installed recognition data.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/records/services.hpp"

namespace orvane_lib::platform::ocr {

// The largest width or height accepted; larger images are refused before any pixel is decoded.
inline constexpr std::uint32_t kMaxImageSide = 12'000;

// The most pixels the recogniser is given; a larger image is scaled down to this many first,
// keeping its proportions.
inline constexpr std::uint64_t kMaxRecognitionPixels = 40'000'000;

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Reads the format and size of an encoded image without decoding its pixels. The error is the
// reason alone (the caller puts its step in front).
std::expected<ImageSize, std::string> read_image_size(std::span<const std::uint8_t> bytes);

// Decodes (and scales down) the image the way recognition does, and drops it: the size the
// recogniser would be given, or "ocr decode: " and why.
std::expected<ImageSize, std::string> decode_image(std::span<const std::uint8_t> bytes);

// A PNG as recognition reads it: grey, transparent parts white, scaled down to at most
// `max_pixels` in its proportions while it is decoded; its rows one after another. The errors are
// decode_image's.
struct GreyImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};
std::expected<GreyImage, std::string> decode_png_grey(std::span<const std::uint8_t> bytes,
                                                      std::uint64_t max_pixels = kMaxRecognitionPixels);

// Picks the recogniser language among installed language tags: Simplified Chinese, then
// Traditional Chinese, then US English, else the first tag; the tag as it was given.
std::optional<std::string> choose_ocr_language(const std::vector<std::string>& tags);

// The recognition data for the user's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, the first one
// set): its language tag and the tesseract language list, or nothing when the locale names none
// of the supported languages.
struct LocaleLanguage {
    std::string tag;        // "zh-Hans-CN"
    std::string languages;  // "chi_sim+eng"
};
std::optional<LocaleLanguage> locale_ocr_language();

// The tag answered for a tesseract data name ("eng" -> "en-US"); the name itself when unknown.
std::string tag_of_data(const std::string& data_name);

// The whole recognition of one encoded image; synchronous, one engine per call.
std::expected<records::OcrResult, std::string> recognize_image_text(std::span<const std::uint8_t> bytes);

}  // namespace orvane_lib::platform::ocr
