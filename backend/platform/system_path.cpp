/*
 * Refuses text holding a NUL byte and otherwise hands out its C string. Both system_path overloads
 * end in refuse_nul, whose error carries a category of its own with one fixed message.
 */
#include "backend/platform/system_path.hpp"

#include "backend/text/try.hpp"

namespace orvane_lib::platform {
namespace {

class PathCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "path"; }
    std::string message(int) const override { return std::string(nul_in_path_text); }
};

const PathCategory& path_category() {
    static const PathCategory category;
    return category;
}

}  // namespace

// The value must be nonzero, since an error_code of 0 tests as no error; message ignores it.
std::error_code nul_in_path_error() { return {1, path_category()}; }

std::expected<void, std::error_code> refuse_nul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::unexpected(nul_in_path_error());
    return {};
}

std::expected<const char*, std::error_code> system_path(const std::string& path) {
    TRY(refuse_nul(path));
    return path.c_str();
}

std::expected<const char*, std::error_code> system_path(const std::filesystem::path& path) {
    // native() refers to the string inside path, so the pointer stays valid after this call.
    return system_path(path.native());
}

}  // namespace orvane_lib::platform
