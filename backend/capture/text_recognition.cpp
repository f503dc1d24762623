/*
 * Turns a picture into text by handing its bytes to a pool task and blocking on a future, so the
 * calling thread is held up until the recognition ends.
 */
#include "backend/capture/text_recognition.hpp"

#include <exception>
#include <future>
#include <memory>
#include <utility>

#include "backend/platform/ocr.hpp"

namespace orvane_lib::capture {

std::expected<records::OcrResult, std::string> recognize_text(desktop::App& app, std::vector<std::uint8_t> bytes) {
    using Outcome = std::expected<records::OcrResult, std::string>;
    auto job = std::make_shared<std::promise<Outcome>>();
    auto outcome = job->get_future();
    app.tasks().spawn_blocking([job, bytes = std::move(bytes)] {
        try {
            job->set_value(platform::ocr::recognize_image_text(bytes));
        } catch (...) {
            job->set_exception(std::current_exception());
        }
    });
    try {
        // Rethrows what the task caught. An error that the recogniser returns as a value passes
        // through unchanged, without the prefix.
        return outcome.get();
    } catch (const std::exception& e) {
        return std::unexpected(std::string("ocr task failed: ") + e.what());
    } catch (...) {
        return std::unexpected(std::string("ocr task failed: unknown failure"));
    }
}

}  // namespace orvane_lib::capture
