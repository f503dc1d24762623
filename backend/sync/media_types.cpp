/*
 * Finds a media type by narrowing text in steps: a path to its last component, that name to its
 * extension, the extension to an exact match in a fixed table. A step that finds nothing ends the
 * search with no value.
 */
#include "backend/sync/media_types.hpp"

#include <array>
#include <utility>

namespace orvane_lib::sync {

std::optional<std::string_view> file_name_extension(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    // "a.tar.gz" yields "gz"; "notes." yields an empty extension rather than none, and the table
    // has no entry for it.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return file_name.substr(dot + 1);
}

std::optional<std::string_view> media_type_for_extension(std::string_view extension) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTable{{
        {"md", "text/markdown"},
        {"json", "application/json"},
        {"yaml", "application/yaml"},
        {"yml", "application/yaml"},
        {"txt", "text/plain"},
        {"js", "text/plain"},
        {"ts", "text/plain"},
        {"jsx", "text/plain"},
        {"tsx", "text/plain"},
        {"rs", "text/plain"},
        {"py", "text/plain"},
        {"sh", "text/plain"},
    }};
    for (const auto& [ext, mime] : kTable)
        if (ext == extension) return mime;
    return std::nullopt;
}

std::optional<std::string_view> media_type_for_path(std::string_view path) {
    // Cutting at the last "/" first keeps a folder's dot out of the search: "v1.2/README" is
    // looked up as "README", which has no extension.
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto extension = file_name_extension(name);
    if (!extension) return std::nullopt;
    return media_type_for_extension(*extension);
}

}  // namespace orvane_lib::sync
