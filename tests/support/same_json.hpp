// Whether two JSON values are equal and of the same kind all the way down: nlohmann's own ==
// takes 5 and 5u, or 1 and 1.0, as equal, but the argument readers tell them apart. Shared by the
// body reader's tests and its fuzz target.
#pragma once

#include <cstddef>

#include "desktop/invocation.hpp"

namespace testsupport {

inline bool same_json(const desktop::Json& a, const desktop::Json& b) {
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_json(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !same_json(*it, *other)) return false;
        }
        return true;
    }
    if (a.is_number_float()) return a.dump() == b.dump();  // tells -0.0 from 0.0
    return a == b;
}

}  // namespace testsupport
