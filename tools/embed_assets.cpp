// Build-time generator of the embedded front-end table.
//
//   quillmere-embed-assets --dist <frontend/dist> --output <embedded_assets.cpp>
//                          [--global-script <file>]...
//
// Every file under the dist folder becomes one entry keyed "/" + its relative path, stored as one
// Brotli stream (also where that is a few bytes larger than the file: the reader decodes every
// entry the same way). For each HTML page the digests of its inline scripts are recorded in page
// order, and each --global-script file contributes one digest that applies to every page.
//
// When the dist folder is missing, or holds no index.html, a one-page fallback index.html is
// embedded instead, so that a C++-only build still links and serves something that says why.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFallbackPage = R"(<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <title>Quillmere</title>
    <style nonce="__QUILLMERE_STYLE_NONCE__">
      body { font-family: sans-serif; margin: 3em; color: #333; background: #f5f7fa; }
    </style>
  </head>
  <body>
    <h1>Quillmere</h1>
    <p>This build holds no front end: frontend/dist was missing when it was compiled.
       Run <code>make build</code> to build the front end and the application together.</p>
  </body>
</html>
)";

struct Entry {
    std::string key;
    std::string plain;
    std::string stored;
    std::vector<std::string> digests;
};

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string extension_of(std::string_view key) {
    auto dot = key.rfind('.');
    auto slash = key.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    return lower(key.substr(dot + 1));
}

bool is_text_kind(const std::string& ext) {
    static const char* kinds[] = {"html", "htm", "css", "js", "mjs", "cjs", "json", "map", "svg", "txt", "xml"};
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; });
}

std::string brotli(std::string_view plain, int quality, BrotliEncoderMode mode) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    if (size == 0) size = plain.size() + 64;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, mode, plain.size(),
                               reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(size);
    return out;
}

// The best quality costs seconds per megabyte; fonts and images are compressed already, so a
// quick pass that gains little decides that the slow one is not worth running.
std::string compress(std::string_view plain, const std::string& ext) {
    auto mode = is_text_kind(ext) ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC;
    std::string quick = brotli(plain, 5, mode);
    if (quick.size() * 100 >= plain.size() * 95) return quick;
    return brotli(plain, BROTLI_MAX_QUALITY, mode);
}

std::string sha256_source(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr))
        throw std::runtime_error("sha256 failed");
    std::string b64(4 * ((length + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(length));
    b64.resize(static_cast<std::size_t>(written));
    return "'sha256-" + b64 + "'";
}

// Script types the browser runs; anything else (JSON data, templates) is not code and needs no
// digest.
bool is_executable_script_type(const std::optional<std::string>& type) {
    if (!type) return true;
    std::string t = lower(*type);
    t.erase(0, t.find_first_not_of(" \t\r\n"));
    t.erase(t.find_last_not_of(" \t\r\n") + 1);
    return t.empty() || t == "module" || t == "text/javascript" || t == "application/javascript" ||
           t == "application/ecmascript" || t == "text/ecmascript";
}

std::size_t find_ci(std::string_view haystack, std::string_view needle, std::size_t from) {
    for (std::size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < needle.size() && match; ++j)
            match = std::tolower(static_cast<unsigned char>(haystack[i + j])) == needle[j];
        if (match) return i;
    }
    return std::string_view::npos;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Whether a "<script" start tag begins at `tag`, and not a longer name such as "<scripts".
bool is_script_tag(std::string_view html, std::size_t tag) {
    if (lower(html.substr(tag, 7)) != "<script") return false;
    return tag + 7 >= html.size() || is_space(html[tag + 7]) || html[tag + 7] == '>' || html[tag + 7] == '/';
}

// An attribute's value after its '=' at `i`, which moves past it. Quoted values may hold '>'.
std::string attribute_value(std::string_view html, std::size_t& i) {
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        char quote = html[i++];
        std::size_t end = html.find(quote, i);
        if (end == std::string_view::npos) end = html.size();
        std::string value(html.substr(i, end - i));
        i = end + 1;
        return value;
    }
    std::size_t start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
    return std::string(html.substr(start, i - start));
}

// The attributes of a script's start tag that decide whether it is an inline script, read from
// just after "<script" up to the end of the tag: `end` is the tag's '>' (or past the page's end
// when the tag does not close).
struct ScriptAttributes {
    bool has_src = false;
    std::optional<std::string> type;
    std::size_t end = 0;
};

ScriptAttributes script_attributes(std::string_view html, std::size_t i) {
    ScriptAttributes attributes;
    while (i < html.size() && html[i] != '>') {
        if (is_space(html[i]) || html[i] == '/') {
            ++i;
            continue;
        }
        std::size_t name_start = i;
        while (i < html.size() && !is_space(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
        std::string name = lower(html.substr(name_start, i - name_start));
        std::string value;
        while (i < html.size() && is_space(html[i])) ++i;
        if (i < html.size() && html[i] == '=') value = attribute_value(html, ++i);
        if (name == "src") attributes.has_src = true;
        if (name == "type") attributes.type = value;
    }
    attributes.end = i;
    return attributes;
}

// The inline scripts of a page, in order, as the browser hashes them: the exact text between the
// start tag and "</script". Comments are skipped so that commented-out scripts do not count.
std::vector<std::string> inline_scripts(std::string_view html) {
    std::vector<std::string> scripts;
    std::size_t at = 0;
    while (at < html.size()) {
        std::size_t tag = html.find('<', at);
        if (tag == std::string_view::npos) break;
        if (html.compare(tag, 4, "<!--") == 0) {
            std::size_t end = html.find("-->", tag + 4);
            if (end == std::string_view::npos) break;
            at = end + 3;
            continue;
        }
        if (!is_script_tag(html, tag)) {
            at = tag + 1;
            continue;
        }
        const ScriptAttributes attributes = script_attributes(html, tag + 7);
        if (attributes.end >= html.size()) break;
        std::size_t body_start = attributes.end + 1;
        std::size_t body_end = find_ci(html, "</script", body_start);
        if (body_end == std::string_view::npos) break;
        if (!attributes.has_src && is_executable_script_type(attributes.type))
            scripts.emplace_back(html.substr(body_start, body_end - body_start));
        at = body_end + 8;
    }
    return scripts;
}

// Octal escapes end after three digits, so no following character can extend them.
std::string c_string(std::string_view bytes) {
    std::string out = "\"";
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

// Every byte as \xNN: a following escape or quote always ends the previous one.
void write_bytes(std::ostream& out, std::string_view bytes) {
    static const char* hex = "0123456789abcdef";
    if (bytes.empty()) {
        out << "    \"\"";
        return;
    }
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); i += 64) {
        line = "    \"";
        for (std::size_t j = i; j < std::min(bytes.size(), i + 64); ++j) {
            auto c = static_cast<unsigned char>(bytes[j]);
            line += "\\x";
            line += hex[c >> 4];
            line += hex[c & 15];
        }
        line += "\"";
        if (i + 64 < bytes.size()) line += "\n";
        out << line;
    }
}

std::string generate(const std::vector<Entry>& entries, const std::vector<std::string>& global_digests,
                     const std::string& origin) {
    std::ostringstream out;
    out << "// Generated by tools/embed_assets.cpp from " << origin << "; do not edit.\n"
        << "#include \"backend/context/assets.hpp\"\n\n"
        << "namespace orvane_lib::context::generated {\nnamespace {\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        out << "// " << e.key << ": " << e.plain.size() << " bytes, stored " << e.stored.size() << "\n"
            << "constexpr char kStored" << i << "[] =\n";
        write_bytes(out, e.stored);
        out << ";\n\n";
    }
    out << "constexpr EmbeddedAsset kAssets[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        out << "    {" << c_string(e.key) << ", std::string_view(kStored" << i << ", " << e.stored.size() << "), "
            << e.plain.size() << "},\n";
    }
    out << "};\n\n";

    std::vector<std::size_t> pages;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].digests.empty()) continue;
        pages.push_back(i);
        out << "constexpr std::string_view kDigests" << i << "[] = {\n";
        for (const auto& d : entries[i].digests) out << "    " << c_string(d) << ",\n";
        out << "};\n";
    }
    if (!pages.empty()) {
        out << "\nconstexpr PageScriptDigests kPages[] = {\n";
        for (std::size_t i : pages) out << "    {" << c_string(entries[i].key) << ", kDigests" << i << "},\n";
        out << "};\n";
    }
    if (!global_digests.empty()) {
        out << "\nconstexpr std::string_view kGlobalDigests[] = {\n";
        for (const auto& d : global_digests) out << "    " << c_string(d) << ",\n";
        out << "};\n";
    }
    out << "\n}  // namespace\n\n"
        << "std::span<const EmbeddedAsset> assets() { return kAssets; }\n"
        << "std::span<const PageScriptDigests> page_script_digests() { return " << (pages.empty() ? "{}" : "kPages")
        << "; }\n"
        << "std::span<const std::string_view> global_script_digests() { return "
        << (global_digests.empty() ? "{}" : "kGlobalDigests") << "; }\n\n"
        << "}  // namespace orvane_lib::context::generated\n";
    return out.str();
}

int usage() {
    std::cerr << "usage: quillmere-embed-assets --dist <dir> --output <file.cpp> [--global-script <file>]...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) try {
    std::optional<fs::path> dist, output;
    std::vector<fs::path> global_scripts;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--dist") dist = argv[++i];
        else if (arg == "--output") output = argv[++i];
        else if (arg == "--global-script") global_scripts.emplace_back(argv[++i]);
        else return usage();
    }
    if (!dist || !output) return usage();

    std::vector<Entry> entries;
    std::error_code ec;
    std::string origin = "frontend/dist";
    if (fs::is_directory(*dist, ec)) {
        for (auto it = fs::recursive_directory_iterator(*dist); it != fs::recursive_directory_iterator(); ++it) {
            if (!it->is_regular_file()) continue;
            auto plain = read_file(it->path());
            if (!plain) throw std::runtime_error("cannot read " + it->path().string());
            entries.push_back({"/" + fs::relative(it->path(), *dist).generic_string(), std::move(*plain), {}, {}});
        }
    }
    if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.key == "/index.html"; })) {
        std::cerr << "quillmere-embed-assets: no index.html under " << dist->string()
                  << "; embedding the fallback page\n";
        entries.push_back({"/index.html", std::string(kFallbackPage), {}, {}});
        origin += " (fallback page)";
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    std::vector<std::future<std::string>> jobs;
    jobs.reserve(entries.size());
    for (const Entry& e : entries)
        jobs.push_back(std::async(std::launch::async, [&e] { return compress(e.plain, extension_of(e.key)); }));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].stored = jobs[i].get();
        auto ext = extension_of(entries[i].key);
        if (ext == "html" || ext == "htm")
            for (const auto& script : inline_scripts(entries[i].plain))
                entries[i].digests.push_back(sha256_source(script));
    }

    std::vector<std::string> global_digests;
    for (const auto& path : global_scripts) {
        auto text = read_file(path);
        if (!text) throw std::runtime_error("cannot read " + path.string());
        global_digests.push_back(sha256_source(*text));
    }

    // Written beside the target and renamed, so an interrupted run never leaves half a table.
    fs::path temporary = *output;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
        out << generate(entries, global_digests, origin);
        if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, *output);
    return 0;
} catch (const std::exception& e) {
    std::cerr << "quillmere-embed-assets: " << e.what() << "\n";
    return 1;
}
