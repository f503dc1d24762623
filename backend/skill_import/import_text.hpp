// Pasted import text: install commands ("npx skills add", "veltrama install", "git clone"), the
// short reference "github:", and GitHub and marketplace links anywhere in the text, read into an
// ordered list of de-duplicated import sources and a short list of warnings. No network, no disk.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/context/import_endpoints.hpp"
#include "backend/records/import.hpp"

namespace orvane_lib::skill_import {

records::ResolveImportOutput parse_import_text(std::string_view text, const context::ImportEndpoints& endpoints);

// Quotes, brackets, commas and the like stripped from both ends.
std::string_view trim_import_token(std::string_view token);
// The bytes of such characters at the start; the size left after stripping them from the end.
std::size_t leading_trim_size(std::string_view token);
std::size_t trailing_trim_start(std::string_view token);
std::size_t find_line_end(std::string_view text, std::size_t pos);

// Identifies a source within one parse, for de-duplication only.
std::string build_import_source_key(const records::ImportSourceRef& source);
void push_unique_source(std::vector<records::ImportSourceRef>& sources, std::set<std::string>& seen,
                        records::ImportSourceRef source);

}  // namespace orvane_lib::skill_import
