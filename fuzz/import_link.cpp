// One link path, read in both GitHub forms and as a marketplace path: whatever it holds, what is
// read keeps the rules, values are cut from the input itself, and a case change of the host in a
// text never changes what is found.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "backend/skill_import/fetch.hpp"
#include "backend/skill_import/link_reading.hpp"
#include "fuzz/check.hpp"

namespace {

namespace si = orvane_lib::skill_import;
using fuzz::check;

void check_github(std::string_view path, si::LinkForm form) {
    const auto source = si::parse_github_url(path, form, std::nullopt);
    if (!source) return;
    check(!si::validate_github_source(*source).has_value(), "a read link fails the fetch's checks", path);
    check(path.find(source->owner) != std::string_view::npos, "the owner is not cut from the path", path);
    if (form == si::LinkForm::Ssh)
        check(!source->branch && !source->commit && !source->subpath, "an SSH link carries a ref or subpath", path);
    const std::size_t end = si::scan_link_run(path, 0, form);
    check(end <= path.size(), "the link run ends beyond the text", path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_github(input, si::LinkForm::Web);
    check_github(input, si::LinkForm::Ssh);
    if (auto outcome = si::read_veltrama_link_path(input);
        outcome && outcome->kind == si::VeltramaLinkOutcome::Kind::Source) {
        check(si::is_valid_veltrama_slug(outcome->source.slug), "a marketplace slug breaks the rule", input);
        check(!outcome->source.namespace_ || si::is_valid_veltrama_namespace(*outcome->source.namespace_),
              "a marketplace namespace breaks the rule", input);
    }

    static const orvane_lib::context::ImportEndpoints endpoints;
    const std::string lower = "https://github.com/" + std::string(input);
    const std::string upper = "https://GITHUB.COM/" + std::string(input);
    check(si::scan_github_links(lower, endpoints) == si::scan_github_links(upper, endpoints),
          "the host's letter case changes what is read", input);
    for (std::size_t pos = 0; pos <= input.size(); ++pos) (void)si::is_host_boundary(si::ascii_lower(input), pos);
    return 0;
}
