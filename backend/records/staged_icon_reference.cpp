/*
 * Validates a staged-icon reference by length, prefix and digits in turn, returning the digits
 * unchanged or an error that quotes the whole reference.
 */
#include "backend/records/staged_icon_reference.hpp"

#include <algorithm>

namespace orvane_lib::records {

std::expected<std::string, std::string> check_staged_icon_reference(std::string_view reference) {
    const auto is_hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    // 70 characters in total, 6 for the prefix and 64 digits, so trailing text fails here.
    if (reference.size() == kStagedIconPrefix.size() + 64 && reference.starts_with(kStagedIconPrefix)) {
        const std::string_view digits = reference.substr(kStagedIconPrefix.size());
        if (std::all_of(digits.begin(), digits.end(), is_hex)) return std::string(digits);
    }
    return std::unexpected("非法的暂存图标引用: " + std::string(reference));
}

}  // namespace orvane_lib::records
