/*
 * Keeps the books for the header's templates: which type took each wire name, which narrowings met
 * their field, and the problems to report once all records are added.
 */
#include "backend/records/json/wire_schema.hpp"

#include <fmt/format.h>

namespace orvane_lib::records::json {

std::string WireSchema::word_union(std::span<const std::string_view> words) {
    std::string out;
    for (auto word : words) out += (out.empty() ? "'" : " | '") + std::string(word) + "'";
    return out;
}

const WireNarrowing& WireSchema::narrowing_of(const std::type_info& record, std::string_view key) {
    static const WireNarrowing none{};
    for (auto& n : narrowings_) {
        if (*n.record == record && n.key == key) {
            n.used = true;
            return n.narrowing;
        }
    }
    return none;
}

std::vector<std::string> WireSchema::problems() const {
    // Works on a copy, so repeated calls do not list an unused narrowing twice.
    auto out = problems_;
    for (const auto& n : narrowings_)
        if (!n.used) out.push_back(fmt::format("the narrowing of {} names no field of an added record", n.key));
    return out;
}

// named() calls this before it builds the body, so a record that refers to itself gets its name
// back instead of recursing without end.
bool WireSchema::reserve(std::string_view name, const std::type_info& type) {
    auto [it, is_new] = known_.try_emplace(std::string(name), &type);
    if (!is_new && *it->second != type)
        problems_.push_back(fmt::format("two C++ types are named {} on the wire", name));
    return is_new;
}

}  // namespace orvane_lib::records::json
