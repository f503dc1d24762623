#include "backend/skill_import/import_text.hpp"

#include <algorithm>
#include <array>
#include <locale>
#include <optional>
#include <stdexcept>

#include "backend/skill_import/link_reading.hpp"
#include "backend/text/unicode_text.hpp"
#include "desktop/utf8.hpp"

namespace orvane_lib::skill_import {

namespace {

using records::GithubImportSource;
using records::ImportSourceRef;

bool is_trimmed_char(char32_t c) {
    constexpr std::array<char32_t, 14> kSet = {U'"', U'\'', U'(', U')', U',',      U';',      U'[',
                                               U']', U'`',  U'{', U'}', U'\u3002', U'\uFF0C', U'\0'};
    return c != U'\0' && std::ranges::find(kSet, c) != kSet.end();
}

// Byte length of the last code point of a non-empty UTF-8 text (a lone stray byte counts alone).
std::size_t last_code_point_start(std::string_view text) {
    std::size_t start = text.size() - 1;
    std::size_t steps = 0;
    while (start > 0 && steps < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start, ++steps;
    return start;
}

// The end of the run of non-white-space characters that starts at `pos`.
std::size_t token_end(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        std::size_t next = pos;
        if (text::is_unicode_white_space(text::next_code_point(text, next))) break;
        pos = next;
    }
    return pos;
}

std::string_view trim_leading_white_space(std::string_view text);

// The first run of non-white-space characters, read no further than its end.
std::string_view first_token(std::string_view text) {
    const std::string_view rest = trim_leading_white_space(text);
    return rest.substr(0, token_end(rest, 0));
}

std::string_view trim_leading_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!text::is_unicode_white_space(text::next_code_point(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

// Every non-overlapping occurrence of a lower-case phrase in the lower-cased text.
template <class F>
void for_each_occurrence(std::string_view lower, std::string_view phrase, F&& on_found) {
    for (auto pos = lower.find(phrase); pos != std::string_view::npos; pos = lower.find(phrase, pos + phrase.size()))
        on_found(pos + phrase.size());
}

// The skill name after "--skill", from the text that follows the option.
std::optional<std::string> read_skill_filter(std::string_view after_option) {
    std::string_view after = trim_leading_white_space(after_option);
    if (!after.empty() && after.front() == '=') after.remove_prefix(1);
    after = trim_leading_white_space(after);
    const std::string_view token = trim_import_token(first_token(after));
    if (token.empty() || token.size() > 120 || has_control_character(token)) return std::nullopt;
    return std::string(token);
}

// The case tables of the C.UTF-8 locale, whatever locale the process runs in; none when the
// system lacks it, and then only ASCII folds.
const std::ctype<wchar_t>* unicode_case_table() {
    static const std::ctype<wchar_t>* table = []() -> const std::ctype<wchar_t>* {
        try {
            static const std::locale locale("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(locale);
        } catch (const std::runtime_error&) {
            return nullptr;
        }
    }();
    return table;
}

char32_t lower_code_point(char32_t c) {
    if (const auto* table = unicode_case_table()) return static_cast<char32_t>(table->tolower(static_cast<wchar_t>(c)));
    return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

bool is_cased_letter(char32_t c) {
    const auto* table = unicode_case_table();
    if (!table) return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    const auto wc = static_cast<wchar_t>(c);
    return table->is(std::ctype_base::upper, wc) || table->is(std::ctype_base::lower, wc);
}

// Lower case for whole texts, code point by code point, with the final-sigma rule: a capital
// sigma after a cased letter and not before one ends a word.
std::string unicode_lower(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t pos = 0; pos < text.size();) points.push_back(text::next_code_point(text, pos));
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if (c == U'\u03A3') {
            const bool after_cased = i > 0 && is_cased_letter(points[i - 1]);
            const bool before_cased = i + 1 < points.size() && is_cased_letter(points[i + 1]);
            desktop::append_utf8(out, after_cased && !before_cased ? U'\u03C2' : U'\u03C3');
            continue;
        }
        desktop::append_utf8(out, lower_code_point(c));
    }
    return out;
}

}  // namespace

std::size_t leading_trim_size(std::string_view token) {
    std::size_t size = 0;
    while (size < token.size()) {
        std::size_t pos = size;
        if (!is_trimmed_char(text::next_code_point(token, pos))) break;
        size = pos;
    }
    return size;
}

std::size_t trailing_trim_start(std::string_view token) {
    while (!token.empty()) {
        const std::size_t start = last_code_point_start(token);
        std::size_t pos = start;
        if (!is_trimmed_char(text::next_code_point(token, pos)) || pos != token.size()) break;
        token.remove_suffix(token.size() - start);
    }
    return token.size();
}

std::string_view trim_import_token(std::string_view token) {
    token.remove_prefix(leading_trim_size(token));
    return token.substr(0, trailing_trim_start(token));
}

std::size_t find_line_end(std::string_view text, std::size_t pos) {
    const auto end = text.find_first_of("\r\n", pos);
    return end == std::string_view::npos ? text.size() : end;
}

std::string build_import_source_key(const ImportSourceRef& source) {
    const auto part = [](const std::optional<std::string>& value) { return value.value_or(""); };
    if (const auto* github = std::get_if<records::GithubImportSource>(&source.value))
        return "github:" + ascii_lower(github->owner) + ":" + ascii_lower(github->repo) + ":" + part(github->branch) +
               ":" + part(github->commit) + ":" + part(github->subpath) + ":" + part(github->skill_filter);
    if (const auto* veltrama = std::get_if<records::VeltramaImportSource>(&source.value))
        return "veltrama:" + ascii_lower(part(veltrama->namespace_)) + ":" + ascii_lower(veltrama->slug);
    return "folder:" + unicode_lower(std::get<records::FolderImportSource>(source.value).path);
}

void push_unique_source(std::vector<ImportSourceRef>& sources, std::set<std::string>& seen, ImportSourceRef source) {
    if (seen.insert(build_import_source_key(source)).second) sources.push_back(std::move(source));
}

namespace {

// The first place at or after a position where a test holds, for positions that never go back:
// while a later position is still at or before the last answer, that answer stands, so each
// stretch of the text is searched once however many phrases ask. The test must depend only on the
// place it is given.
class ForwardSearch {
public:
    template <class Search>
    std::size_t find(std::size_t from, Search&& search) {
        if (!searched_ || from < from_ || from > found_) {
            found_ = search(from);
            from_ = from;
            searched_ = true;
        }
        return found_;
    }

private:
    bool searched_ = false;
    std::size_t from_ = 0;
    std::size_t found_ = 0;
};

// One parse: the text, its ASCII-lower-cased copy for finding phrases and hosts, and what has been
// accepted so far. Each stage reads the whole text once: the phrases are found in order, and what
// they look for further on (the line's end, "--skill", the next GitHub link of the line) is
// searched forward from where the previous search stopped, never again from each phrase.
class TextParse {
public:
    TextParse(std::string_view text, const context::ImportEndpoints& endpoints)
        : text_(text), lower_(ascii_lower(text)), endpoints_(endpoints) {}

    records::ResolveImportOutput run() && {
        for_each_occurrence(lower_, "npx skills add", [&](std::size_t after) { npx_skills_add(after); });
        for_each_occurrence(lower_, "veltrama install", [&](std::size_t after) { veltrama_install(after); });
        for_each_occurrence(lower_, "github:", [&](std::size_t after) { short_reference(after); });
        for_each_occurrence(lower_, "git clone", [&](std::size_t after) { git_clone(after); });
        for (auto& source : scan_github_links(text_, endpoints_)) push_github(std::move(source));
        for (auto& outcome : scan_veltrama_links(text_, endpoints_)) {
            if (outcome.kind == VeltramaLinkOutcome::Kind::Plugin) out_.warnings.emplace_back(kPluginLinkWarning);
            else push_unique_source(out_.sources, seen_, ImportSourceRef{std::move(outcome.source)});
        }
        if (out_.sources.empty()) bare_reference();
        if (out_.sources.empty() && is_other_platform_text(text_, endpoints_))
            out_.warnings.emplace_back(kOtherPlatformWarning);

        std::vector<std::string> unique;
        for (auto& warning : out_.warnings)
            if (std::ranges::find(unique, warning) == unique.end()) unique.push_back(std::move(warning));
        out_.warnings = std::move(unique);
        return std::move(out_);
    }

private:
    std::size_t line_end(std::size_t pos) {
        return line_ends_.find(pos, [&](std::size_t from) { return find_line_end(text_, from); });
    }
    std::string_view rest_of_line(std::size_t after) { return text_.substr(after, line_end(after) - after); }
    bool names_github(std::string_view token) const {
        const auto& host = endpoints_.github_web_host;
        return !host.empty() && ascii_lower(token).find(host) != std::string::npos;
    }
    void push_github(std::optional<GithubImportSource> source) {
        if (source) push_unique_source(out_.sources, seen_, ImportSourceRef{std::move(*source)});
    }

    // The skill filter of the first "--skill" after a position on its line. Every install command
    // before one "--skill" shares it, so it is read once.
    std::optional<std::string> skill_filter_after(std::size_t after) {
        const std::size_t at = skill_options_.find(after, [&](std::size_t from) {
            const auto found = lower_.find("--skill", from);
            return found == std::string::npos ? text_.size() : found;
        });
        if (at >= line_end(after)) return std::nullopt;
        if (at != filter_at_) {
            const std::size_t value_at = at + 7;
            const std::size_t value_end = option_line_ends_.find(
                value_at, [&](std::size_t from) { return find_line_end(text_, from); });
            filter_ = read_skill_filter(text_.substr(value_at, value_end - value_at));
            filter_at_ = at;
        }
        return filter_;
    }

    void npx_skills_add(std::size_t after) {
        const std::string_view first = first_token(rest_of_line(after));
        if (first.empty()) return;
        const std::string_view target = trim_import_token(first);
        const auto filter = skill_filter_after(after);
        push_github(names_github(target) ? classify_import_link(target, filter, endpoints_)
                                         : parse_github_url(target, LinkForm::Web, filter));
    }

    void veltrama_install(std::size_t after) {
        const std::string_view first = first_token(rest_of_line(after));
        if (first.empty()) return;
        std::string_view token = trim_import_token(first);
        if (token.starts_with('@')) token.remove_prefix(1);
        std::optional<records::VeltramaImportSource> source;
        if (const auto slash = token.find('/'); slash != std::string_view::npos)
            source = build_veltrama_source(token.substr(0, slash), token.substr(slash + 1));
        else source = build_veltrama_source(std::nullopt, token);
        if (source) push_unique_source(out_.sources, seen_, ImportSourceRef{std::move(*source)});
    }

    void short_reference(std::size_t after) {
        const std::size_t end = white_space_.find(
            after, [&](std::size_t from) { return from + token_end(text_.substr(from), 0); });
        // Every reference in one run of text without white space ends where the run ends: its
        // trailing quotes and brackets are measured once.
        if (end != trimmed_for_) {
            trimmed_for_ = end;
            trimmed_end_ = trailing_trim_start(text_.substr(0, end));
        }
        const std::size_t start = after + leading_trim_size(text_.substr(after, end - after));
        if (start >= trimmed_end_) return;
        std::string_view reference = text_.substr(start, trimmed_end_ - start);
        std::optional<std::string> commit;
        const std::size_t reference_at = static_cast<std::size_t>(reference.data() - text_.data());
        const std::size_t hash_at = hashes_.find(reference_at, [&](std::size_t from) {
            const auto found = text_.find('#', from);
            return found == std::string_view::npos ? text_.size() : found;
        });
        if (hash_at < reference_at + reference.size()) {
            const std::size_t hash = hash_at - reference_at;
            const std::string_view after_hash = reference.substr(hash + 1);
            if (after_hash.size() >= 7 && after_hash.size() <= 40 && is_ascii_hex(after_hash))
                commit = std::string(after_hash);
            reference = reference.substr(0, hash);
        }
        auto source = parse_github_url(reference, LinkForm::Web, std::nullopt);
        if (!source) return;
        source->branch.reset();
        source->commit = std::move(commit);
        push_github(std::move(source));
    }

    // The first token after a "git clone" on its line that is a GitHub link. The first token is
    // read on its own (it may be the tail of a longer one); the tokens after it are the line's own,
    // shared by every "git clone" before them, and searched once.
    void git_clone(std::size_t after) {
        const std::string_view rest = rest_of_line(after);
        const std::string_view first = first_token(rest);
        if (first.empty()) return;
        if (auto source = github_token(first)) return push_github(std::move(source));
        const std::size_t first_end = static_cast<std::size_t>(first.data() - text_.data()) + first.size();
        const std::size_t found = clone_links_.find(first_end, [&](std::size_t from) {
            for (std::size_t pos = from; pos < text_.size();) {
                const std::string_view token = first_token(text_.substr(pos));
                if (token.empty()) break;
                const std::size_t start = static_cast<std::size_t>(token.data() - text_.data());
                if (auto source = github_token(token)) {
                    clone_link_ = std::move(source);
                    return start;
                }
                pos = start + token.size();
            }
            return text_.size();
        });
        if (found < after + rest.size()) push_github(clone_link_);
    }

    std::optional<GithubImportSource> github_token(std::string_view raw) const {
        const std::string_view token = trim_import_token(raw);
        return names_github(token) ? classify_import_link(token, std::nullopt, endpoints_) : std::nullopt;
    }

    // A bare owner/repo (or owner/repo/tree/ref/path) as the whole text.
    void bare_reference() {
        const std::string_view trimmed = text::trim_white_space(text_);
        if (!trimmed.empty() && token_end(trimmed, 0) == trimmed.size() &&
            trimmed.find("://") == std::string_view::npos)
            push_github(parse_github_url(trimmed, LinkForm::Web, std::nullopt));
    }

    std::string_view text_;
    std::string lower_;
    const context::ImportEndpoints& endpoints_;
    records::ResolveImportOutput out_;
    std::set<std::string> seen_;
    ForwardSearch line_ends_;
    ForwardSearch skill_options_;
    ForwardSearch option_line_ends_;
    std::size_t filter_at_ = std::string_view::npos;
    std::optional<std::string> filter_;
    ForwardSearch white_space_;
    std::size_t trimmed_for_ = std::string_view::npos;
    std::size_t trimmed_end_ = 0;
    ForwardSearch hashes_;
    ForwardSearch clone_links_;
    std::optional<GithubImportSource> clone_link_;
};

}  // namespace

records::ResolveImportOutput parse_import_text(std::string_view text, const context::ImportEndpoints& endpoints) {
    return TextParse(text, endpoints).run();
}

}  // namespace orvane_lib::skill_import
