#include "backend/records/library.hpp"

#include <algorithm>

namespace orvane_lib::records {

std::string normalized_timestamp(std::string_view stored) {
    if (stored.empty()) return {};
    // A text in ISO form or with its own offset already says which zone it is in.
    if (stored.find('T') != std::string_view::npos || stored.find('+') != std::string_view::npos ||
        stored.ends_with('Z'))
        return std::string(stored);
    std::string out(stored);
    std::replace(out.begin(), out.end(), ' ', 'T');
    out += 'Z';
    return out;
}

}  // namespace orvane_lib::records
