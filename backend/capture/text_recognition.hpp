// Text recognition of a picture the page sends: the recogniser runs as a task of the blocking
// pool, and the caller waits for its answer.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "backend/records/services.hpp"
#include "desktop/app.hpp"

namespace orvane_lib::capture {

// The recogniser's result; a failure of the blocking task itself reads "ocr task failed: <why>".
std::expected<records::OcrResult, std::string> recognize_text(desktop::App& app, std::vector<std::uint8_t> bytes);

}  // namespace orvane_lib::capture
