/*
 * Turns links and paths into import sources. The two scan functions look for a host name in a
 * lower-cased copy of the text, which keeps every byte position, and then cut the link out of the
 * original text, so owners, branches and slugs keep their case. The cut path goes to
 * parse_github_url or read_veltrama_link_path, which walk it with a SegmentReader and check each
 * piece. A bad owner, repository or slug refuses the whole link, while a bad ref, subfolder or
 * namespace is dropped and the source is kept. Configured host names must be in lower case to be
 * found, and an empty one switches its search off.
 */
#include "backend/skill_import/link_reading.hpp"

#include <algorithm>
#include <array>

#include "backend/text/unicode_text.hpp"

namespace orvane_lib::skill_import {

namespace {

using records::GithubImportSource;
using records::VeltramaImportSource;

// The first path segments of GitHub's own pages; compared exactly, so "About" is an owner.
constexpr std::array<std::string_view, 32> kReservedGithubOwners = {
    "about",     "advisories", "blog",        "collections", "customer-stories",
    "customers", "docs",       "education",   "enterprise",  "events",
    "explore",   "features",   "git-guides",  "home",        "import",
    "issues",    "login",      "marketplace", "new",         "notifications",
    "orgs",      "pricing",    "pulls",       "readme",      "search",
    "security",  "settings",   "site",        "sponsors",    "support",
    "topics",    "trending",
};

// Written out by hand so that the answer doesn't depend on the process locale and bytes above
// 0x7F, which may be negative as a char, are simply refused.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Holds for an empty text too, so the validators below test for emptiness themselves.
bool all_of_set(std::string_view text, std::string_view extra) {
    return std::ranges::all_of(text,
                               [&](char c) { return is_ascii_alnum(c) || extra.find(c) != std::string_view::npos; });
}

// Keeps empty parts: "a//b" gives "a", "" and "b", and an empty text gives one empty part.
// normalize_import_subpath relies on this to notice doubled slashes. The parts are views into
// `text` and live no longer than it does.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(sep, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string join(const std::vector<std::string_view>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// Joins the segments again and puts them through the same rules as a subfolder given directly, so
// a segment such as ".." or one with a percent sign leaves no subfolder at all.
std::optional<std::string> subpath_of(const std::vector<std::string_view>& segments) {
    if (segments.empty()) return std::nullopt;
    return normalize_import_subpath(join(segments, "/"));
}

// The "/"-separated segments of a link path, read one at a time: a link in a long run of text
// costs only the segments it uses, and a segment longer than any valid value is given up after
// that many bytes.
class SegmentReader {
public:
    explicit SegmentReader(std::string_view path) : rest_(path) {}

    static constexpr std::size_t kAnySize = std::string_view::npos;

    // The next segment, empty or not; none at the end of the path. A segment longer than
    // `max_size` comes back as `too_long` and is left unread.
    std::optional<std::string_view> next(std::size_t max_size = kAnySize) {
        // Cleared on each call, so too_long() speaks only of the latest read and must be asked
        // before the next one.
        too_long_ = false;
        if (ended_) return std::nullopt;
        // One byte more than the limit, so that the slash after a segment of exactly `max_size`
        // bytes is still seen: with a limit of 4, "tree/main" gives the window "tree/" and the
        // slash at 4. The unlimited case is kept apart because adding 1 to npos would wrap to 0.
        const std::string_view window = rest_.substr(0, max_size == kAnySize ? kAnySize : max_size + 1);
        const auto slash = window.find('/');
        if (slash == std::string_view::npos) {
            // No slash in the window and more text behind it means the segment exceeds the limit.
            // If the window covers all the rest, this is simply the last segment.
            if (window.size() < rest_.size()) {
                too_long_ = true;
                // A segment that is too long also ends the reader, so later calls give nothing
                // instead of resuming in the middle of it.
                ended_ = true;
                return std::nullopt;
            }
            ended_ = true;
            return rest_;
        }
        const std::string_view segment = rest_.substr(0, slash);
        rest_.remove_prefix(slash + 1);
        return segment;
    }
    // Skips doubled and trailing slashes. An empty result means either the end of the path or a
    // segment over the limit; too_long() tells the two apart.
    std::optional<std::string_view> next_non_empty(std::size_t max_size = kAnySize) {
        while (auto segment = next(max_size))
            if (!segment->empty()) return segment;
        return std::nullopt;
    }
    bool too_long() const { return too_long_; }

private:
    std::string_view rest_;
    bool ended_ = false;
    bool too_long_ = false;
};

// The non-empty segments left, as long as they could still make a valid subfolder (at most 21
// segments, at most 509 bytes joined: a subfolder and a SKILL.md after it); none when there are
// more.
std::optional<std::vector<std::string_view>> subpath_segments(SegmentReader& reader) {
    constexpr std::size_t kMaxSegments = 21;
    constexpr std::size_t kMaxJoined = 500 + 1 + 8;
    std::vector<std::string_view> segments;
    std::size_t joined = 0;
    while (true) {
        // Can't wrap below zero, because the check at the end of each round has already refused a
        // `joined` above the limit.
        const std::size_t room = kMaxJoined - joined;
        auto segment = reader.next_non_empty(room);
        if (!segment) return reader.too_long() ? std::nullopt : std::optional(std::move(segments));
        // Counts the slash that join() will put between segments: "a" and "b" come to 1 + (1 + 1)
        // = 3, the size of "a/b".
        joined += segment->size() + (segments.empty() ? 0 : 1);
        segments.push_back(*segment);
        // The size must be checked again here, since `room` leaves out the slash: with 3 bytes
        // joined, a segment of 506 fits the room but makes 510.
        if (segments.size() > kMaxSegments || joined > kMaxJoined) return std::nullopt;
    }
}

// The end of the run of link characters from a position. Every link inside one run ends where the
// run ends, so a run is measured once for all the host names in it, however many there are.
class LinkRunEnds {
public:
    explicit LinkRunEnds(std::string_view text) : text_(text) {}

    std::size_t end(std::size_t start, LinkForm form) {
        Run& run = form == LinkForm::Ssh ? ssh_ : web_;
        // A start anywhere from `from` to `end` lies in the measured run or right at its end, so a
        // fresh scan would stop at the same place. Web and SSH runs are kept apart because they
        // allow different characters.
        if (!run.measured || start < run.from || start > run.end)
            run = {.measured = true, .from = start, .end = scan_link_run(text_, start, form)};
        return run.end;
    }

private:
    struct Run {
        bool measured = false;
        std::size_t from = 0;
        std::size_t end = 0;
    };
    std::string_view text_;
    Run web_;
    Run ssh_;
};

// The GitHub link whose host name starts at `pos` of the text.
std::optional<GithubImportSource> read_github_link_at(std::string_view text, std::size_t pos, std::size_t host_size,
                                                      const std::optional<std::string>& skill_filter,
                                                      LinkRunEnds& runs) {
    // The character before the host decides the form: "git@host:owner/repo" is read as SSH, and
    // the colon after the host is skipped so that the path starts at the owner.
    const LinkForm form = (pos > 0 && text[pos - 1] == '@') ? LinkForm::Ssh : LinkForm::Web;
    std::size_t start = pos + host_size;
    if (form == LinkForm::Ssh && start < text.size() && text[start] == ':') ++start;
    const std::size_t end = runs.end(start, form);
    return parse_github_url(text.substr(start, end - start), form, skill_filter);
}

}  // namespace

// Changes ASCII letters only and keeps the byte length, so a position found in the result is valid
// in the original text.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// True for an empty text; callers check the length first.
bool is_ascii_hex(std::string_view text) {
    return std::ranges::all_of(
        text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

// Works on code points, not bytes: in UTF-8 the values 0x80 to 0x9F also occur as the later bytes
// of ordinary letters, which a byte test would take for control characters.
bool has_control_character(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = text::next_code_point(text, pos);
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

// Keeps a host name from matching as the tail of a longer one. After a letter, digit, hyphen or
// underscore it is refused, and after a dot it is accepted only behind "www": with the host at
// position 4, bytes 0 to 2 must be "www". Expects the lower-cased text.
bool is_host_boundary(std::string_view lower, std::size_t pos) {
    if (pos == 0) return true;
    const char before = lower[pos - 1];
    if (is_ascii_alnum(before) || before == '-' || before == '_') return false;
    if (before == '.') return pos >= 4 && lower.substr(pos - 4, 3) == "www";
    return true;
}

// The web set has no "?" or "#", so a query or fragment ends the link. The start is clamped to the
// text's size, and a start at the end gives an empty run.
std::size_t scan_link_run(std::string_view text, std::size_t start, LinkForm form) {
    const std::string_view extra = form == LinkForm::Ssh ? std::string_view("-./:_") : std::string_view("%-./_~@");
    std::size_t pos = std::min(start, text.size());
    while (pos < text.size() && (is_ascii_alnum(text[pos]) || extra.find(text[pos]) != std::string_view::npos)) ++pos;
    return pos;
}

bool is_valid_github_owner(std::string_view owner) {
    return !owner.empty() && owner.size() <= 39 && is_ascii_alnum(owner.front()) && all_of_set(owner, "_-");
}

bool is_reserved_github_owner(std::string_view owner) {
    return std::ranges::find(kReservedGithubOwners, owner) != kReservedGithubOwners.end();
}

// The emptiness test also refuses a repository segment that was just ".git", since
// parse_github_url cuts that ending off first.
bool is_valid_github_repo(std::string_view repo) {
    return !repo.empty() && repo.size() <= 100 && all_of_set(repo, "-._");
}

// Gives the ref back unchanged or nothing. A missing ref and a refused one look the same to the
// caller.
std::optional<std::string> validate_github_ref(const std::optional<std::string>& ref) {
    if (!ref || ref->empty() || ref->size() > 200 || ref->find("..") != std::string::npos || !all_of_set(*ref, "._/-"))
        return std::nullopt;
    return ref;
}

// Returns the branch first and the commit second, with at most one of them set. Seven to 40 hex
// digits count as a commit, so "abc1234" is a commit and "main" a branch; a branch whose name
// happens to be such digits is read as a commit too.
std::pair<std::optional<std::string>, std::optional<std::string>> split_github_ref(
    const std::optional<std::string>& ref) {
    if (!ref) return {};
    if (ref->size() >= 7 && ref->size() <= 40 && is_ascii_hex(*ref)) return {std::nullopt, ref};
    return {ref, std::nullopt};
}

// Slashes at both ends are dropped, so "/skills/pdf/" becomes "skills/pdf"; an inner "a//b" is
// refused. The limits are 500 bytes and 20 segments, and nothing left after trimming counts as no
// subfolder. Refusing "." and ".." keeps the result from naming a place above its root.
std::optional<std::string> normalize_import_subpath(std::string_view subpath) {
    while (!subpath.empty() && subpath.front() == '/') subpath.remove_prefix(1);
    while (!subpath.empty() && subpath.back() == '/') subpath.remove_suffix(1);
    if (subpath.empty() || subpath.size() > 500) return std::nullopt;
    const auto segments = split(subpath, '/');
    if (segments.size() > 20) return std::nullopt;
    for (auto segment : segments)
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (!all_of_set(subpath, "._-/")) return std::nullopt;
    return std::string(subpath);
}

// Takes the path after the host, or a bare "owner/repo". From
// "owner/repo/blob/main/skills/pdf/SKILL.md" it gets the branch "main" and the subfolder
// "skills/pdf". Nothing is returned only when the owner or the repository fails; what follows them
// can add to the source but not refuse it.
std::optional<GithubImportSource> parse_github_url(std::string_view path, LinkForm form,
                                                   const std::optional<std::string>& skill_filter) {
    constexpr std::size_t kMaxOwner = 39;
    constexpr std::size_t kMaxRepo = 100 + 4;  // ".git" is cut off
    constexpr std::size_t kMaxRef = 200;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    SegmentReader reader(path);
    const auto owner = reader.next_non_empty(kMaxOwner);
    if (!owner) return std::nullopt;
    auto repo = reader.next_non_empty(kMaxRepo);
    if (!repo) return std::nullopt;
    if (repo->ends_with(".git")) repo->remove_suffix(4);
    if (!is_valid_github_owner(*owner) || is_reserved_github_owner(*owner) || !is_valid_github_repo(*repo))
        return std::nullopt;

    GithubImportSource source{.owner = std::string(*owner), .repo = std::string(*repo), .skill_filter = skill_filter};
    // An SSH address names only a repository, so whatever follows it is ignored.
    if (form == LinkForm::Ssh) return source;

    // Four bytes are enough for "tree" and "blob". A longer segment such as "issues" comes back as
    // none, and the link then counts as the plain repository.
    const auto kind = reader.next(4);
    if (!kind || (*kind != "tree" && *kind != "blob")) return source;

    std::optional<std::string> ref;
    // Read without a limit on purpose: a limited read would end the reader at an overlong ref, and
    // the subfolder after it would be lost.
    if (const auto ref_segment = reader.next(); ref_segment && ref_segment->size() <= kMaxRef)
        ref = std::string(*ref_segment);
    else if (ref_segment) ref = std::string();  // too long: refused like an empty one
    std::tie(source.branch, source.commit) = split_github_ref(validate_github_ref(ref));

    auto further = subpath_segments(reader);
    if (!further) return source;
    if (*kind == "tree") {
        source.subpath = subpath_of(*further);
    } else if (!further->empty() && ascii_lower(further->back()) == "skill.md") {
        // Only a link to a SKILL.md names a skill folder, the one that holds the file. At the top
        // of the repository nothing is left after this, so no subfolder is set; a link to any
        // other file also sets none.
        further->pop_back();
        source.subpath = subpath_of(*further);
    }
    return source;
}

// Reads the first place where the host occurs in one token. Unlike scan_github_links it doesn't
// test the character before the host, and it passes the skill filter on.
std::optional<GithubImportSource> classify_import_link(std::string_view token,
                                                       const std::optional<std::string>& skill_filter,
                                                       const context::ImportEndpoints& endpoints) {
    const std::string lower = ascii_lower(token);
    const auto& host = endpoints.github_web_host;
    const auto pos = lower.find(host);
    if (host.empty() || pos == std::string::npos) return std::nullopt;
    LinkRunEnds runs(token);
    return read_github_link_at(token, pos, host.size(), skill_filter, runs);
}

std::vector<GithubImportSource> scan_github_links(std::string_view text, const context::ImportEndpoints& endpoints) {
    std::vector<GithubImportSource> sources;
    const std::string lower = ascii_lower(text);
    const auto& host = endpoints.github_web_host;
    if (host.empty()) return sources;
    LinkRunEnds runs(text);
    // The search goes on right after the host name, not after the link, so a second host inside
    // the same run is found as well. Sources come out in text order, duplicates included; the
    // caller removes those.
    for (auto pos = lower.find(host); pos != std::string::npos; pos = lower.find(host, pos + host.size())) {
        if (!is_host_boundary(lower, pos)) continue;
        if (auto source = read_github_link_at(text, pos, host.size(), std::nullopt, runs))
            sources.push_back(std::move(*source));
    }
    return sources;
}

bool is_valid_veltrama_slug(std::string_view slug) {
    return !slug.empty() && slug.size() <= 120 && slug.find("..") == std::string_view::npos && all_of_set(slug, "-._");
}

bool is_valid_veltrama_namespace(std::string_view namespace_) {
    return !namespace_.empty() && namespace_.size() <= 120 && namespace_.find("..") == std::string_view::npos &&
           all_of_set(namespace_, "-._@");
}

// A bad slug refuses the source, but a bad namespace is only left unset. A slash isn't allowed in
// a slug, so from "a/b/c", cut at its first slash, the slug "b/c" is refused.
std::optional<VeltramaImportSource> build_veltrama_source(std::optional<std::string_view> namespace_,
                                                          std::string_view slug) {
    slug = text::trim_white_space(slug);
    while (!slug.empty() && slug.back() == ')') slug.remove_suffix(1);
    if (!is_valid_veltrama_slug(slug)) return std::nullopt;
    VeltramaImportSource source{.slug = std::string(slug)};
    if (namespace_) {
        std::string_view ns = text::trim_white_space(*namespace_);
        while (!ns.empty() && ns.front() == '@') ns.remove_prefix(1);
        if (is_valid_veltrama_namespace(ns)) source.namespace_ = std::string(ns);
    }
    return source;
}

// "/skills/tool" gives a slug alone, and "/skills/@team/tool" the namespace "team" with the slug
// "tool"; further segments are ignored. The first segment is compared with its case, and one
// longer than "plugins" is given up unread. For a plugin link `source` holds only its default
// value, so check `kind` first.
std::optional<VeltramaLinkOutcome> read_veltrama_link_path(std::string_view path) {
    SegmentReader reader(path);
    const auto first = reader.next_non_empty(std::string_view("plugins").size());
    if (!first) return std::nullopt;
    if (*first == "plugins") return VeltramaLinkOutcome{.kind = VeltramaLinkOutcome::Kind::Plugin};
    if (*first != "skills") return std::nullopt;
    const auto second = reader.next_non_empty();
    if (!second) return std::nullopt;
    const auto third = reader.next_non_empty();
    auto source = third ? build_veltrama_source(*second, *third) : build_veltrama_source(std::nullopt, *second);
    if (!source) return std::nullopt;
    return VeltramaLinkOutcome{.kind = VeltramaLinkOutcome::Kind::Source, .source = std::move(*source)};
}

// Plugin links stay in the list as outcomes of their own, so that the caller can warn about them;
// links with another path are left out.
std::vector<VeltramaLinkOutcome> scan_veltrama_links(std::string_view text, const context::ImportEndpoints& endpoints) {
    std::vector<VeltramaLinkOutcome> outcomes;
    const std::string lower = ascii_lower(text);
    const auto& host = endpoints.veltrama_web_host;
    if (host.empty()) return outcomes;
    LinkRunEnds runs(text);
    for (auto pos = lower.find(host); pos != std::string::npos; pos = lower.find(host, pos + host.size())) {
        if (!is_host_boundary(lower, pos)) continue;
        const std::size_t start = pos + host.size();
        const std::size_t end = runs.end(start, LinkForm::Web);
        if (auto outcome = read_veltrama_link_path(text.substr(start, end - start)))
            outcomes.push_back(std::move(*outcome));
    }
    return outcomes;
}

// A plain search without a boundary test, so a host also matches inside a longer name. Empty
// entries are skipped because an empty string is found in every text.
bool is_other_platform_text(std::string_view text, const context::ImportEndpoints& endpoints) {
    const std::string lower = ascii_lower(text);
    return std::ranges::any_of(endpoints.other_platform_hosts, [&](const std::string& host) {
        return !host.empty() && lower.find(host) != std::string::npos;
    });
}

}  // namespace orvane_lib::skill_import
