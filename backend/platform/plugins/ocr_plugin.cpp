// The text recognition module: tesseract, leptonica and libpng behind the OCR table.
#include "backend/platform/ocr.hpp"
#include "backend/platform/plugins/plugin_api.hpp"

namespace {

constexpr orvane_lib::platform::plugins::OcrTable kTable{
    .recognize_image_text = &orvane_lib::platform::ocr::recognize_image_text,
};

}  // namespace

QUILLMERE_PLUGIN_TABLE(kTable)
