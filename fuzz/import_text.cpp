// Pasted import text: whatever the text, every source it yields carries names that the fetch
// would accept (so a source never fails validation it came through), no two sources share a key,
// and the warnings are the two known texts, each at most once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "backend/skill_import/fetch.hpp"
#include "backend/skill_import/import_text.hpp"
#include "backend/skill_import/link_reading.hpp"
#include "fuzz/check.hpp"

namespace {

namespace si = orvane_lib::skill_import;
using fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The view takes its length from size, so NUL bytes stay part of the text, and it borrows
    // data, which is valid for this call only.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Built on the first call and const afterwards, so no input can affect how a later one is
    // read.
    static const orvane_lib::context::ImportEndpoints endpoints;
    const auto out = si::parse_import_text(input, endpoints);

    std::set<std::string> keys;
    for (const auto& source : out.sources) {
        // insert gives false in second when the key is already in the set, so the later of two
        // equal sources fails here.
        check(keys.insert(si::build_import_source_key(source)).second, "two sources share a key", input);
        if (const auto* github = std::get_if<orvane_lib::records::GithubImportSource>(&source.value)) {
            check(!si::validate_github_source(*github).has_value(), "a GitHub source fails the fetch's checks", input);
            check(!si::is_reserved_github_owner(github->owner), "a reserved owner became a source", input);
            // Neither, or just one of the two, passes.
            check(!(github->branch && github->commit), "a source has both a branch and a commit", input);
            // Normalising a subpath that was already read must give the same text back.
            if (github->subpath)
                check(si::normalize_import_subpath(*github->subpath) == github->subpath, "a subpath is not normal",
                      input);
        } else if (const auto* veltrama = std::get_if<orvane_lib::records::VeltramaImportSource>(&source.value)) {
            check(si::is_valid_veltrama_slug(veltrama->slug), "a marketplace slug breaks the rule", input);
            check(!veltrama->namespace_ || si::is_valid_veltrama_namespace(*veltrama->namespace_),
                  "a marketplace namespace breaks the rule", input);
        } else {
            fuzz::fail("pasted text produced a folder source", input);
        }
    }
    check(out.warnings.size() <= 2, "more than two warnings", input);
    // The set merges equal texts: two copies of one warning leave a set of 1 against a list of 2.
    std::set<std::string> warnings(out.warnings.begin(), out.warnings.end());
    check(warnings.size() == out.warnings.size(), "a warning repeats", input);
    for (const auto& w : out.warnings)
        check(w == si::kPluginLinkWarning || w == si::kOtherPlatformWarning, "an unknown warning", input);
    // Only an empty source list may come with this warning; the plugin-link warning may stand
    // beside sources. The set looks up by std::string, hence the conversion.
    check(!(!out.sources.empty() && warnings.contains(std::string(si::kOtherPlatformWarning))),
          "the other-platform warning beside a source", input);
    return 0;
}
