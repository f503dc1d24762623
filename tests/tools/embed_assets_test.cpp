// The build-time generator of the asset table, run on small front-end folders.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/wait.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "backend/platform/sha256.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the asset generator as a child process on small front-end folders and searches the C++
// source it writes. The expected digest text is computed here independently, in the form of a
// Content-Security-Policy hash source. The fixture provides a folder for each test, a file writer
// and run(), which returns the generated source; tests write their input first, then run, then
// look for digests, keys and array names.
std::string digest_source(std::string_view script) {
    auto digest = orvane_lib::platform::sha256(script);
    // 32 digest bytes encode to 44 characters, and EVP_EncodeBlock adds a terminating NUL, so 48
    // bytes are enough. The resize below cuts the string to the returned length.
    std::string b64(48, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest.data(),
                            static_cast<int>(digest.size()));
    b64.resize(static_cast<std::size_t>(n));
    return "'sha256-" + b64 + "'";
}

class EmbedAssetsTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep parallel runs apart; leftovers under the same name
        // are removed before the folder is made.
        root_ = fs::temp_directory_path() / ("quillmere-embed-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const fs::path& relative, std::string_view content) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }

    // Runs the generator and returns the generated source, or fails the test.
    std::string run(const fs::path& dist, const std::string& extra = "") {
        fs::path output = root_ / "out.cpp";
        // The paths stand in single quotes for the shell, so they must not contain one. The extra
        // text is passed as it is and has to bring its own quoting.
        const std::string command = fmt::format("'{}' --dist '{}' --output '{}' {} 2>'{}'", QUILLMERE_EMBED_ASSETS_PATH,
                                                dist.string(), output.string(), extra, (root_ / "err").string());
        int status = std::system(command.c_str());
        // std::system returns a wait status, whose exit code is meaningful only after a normal
        // exit. A failure is recorded without stopping, and a missing output file then reads as an
        // empty string.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        std::ifstream in(output, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_;
};

TEST_F(EmbedAssetsTool, RecordsTheDigestsOfExactlyThePageInlineScriptsInOrder) {
    // The digest covers the exact bytes between the tags, so the line breaks and the indentation
    // belong to the script.
    const std::string first = "\n      window.addEventListener('contextmenu', (e) => e.preventDefault(), true);\n    ";
    const std::string second = "document.documentElement.style.background = '#f5f7fa';";
    const std::string json = "{\"not\": \"code\"}";
    const std::string commented = "alert('old')";
    // Only two scripts here should get a digest. The module script has a src, the JSON block is
    // data, and one script sits inside an HTML comment. The last one checks that tag names match
    // in capitals and that a > within a quoted attribute does not end the tag.
    write("dist/index.html",
          "<!doctype html><html><head>\n"
          "    <script>" +
              first +
              "</script>\n"
              "    <script type=\"module\" crossorigin src=\"./assets/index-abc.js\"></script>\n"
              "    <style nonce=\"__QUILLMERE_STYLE_NONCE__\">:root{}</style>\n"
              "  </head><body><div id=\"root\"></div>\n"
              "    <!-- <script>" +
              commented +
              "</script> -->\n"
              "    <script type=\"application/json\">" +
              json +
              "</script>\n"
              "    <SCRIPT nonce=\"__QUILLMERE_SCRIPT_NONCE__\" data-note='a>b'>" +
              second +
              "</SCRIPT>\n"
              "  </body></html>\n");
    write("dist/assets/index-abc.css", "body{}");
    // The length is given because the bytes include NULs, at which a C string would end.
    write("dist/assets/fonts/icon.woff2", std::string("wOF2\0\0", 6));

    std::string source = run(root_ / "dist");

    auto at_first = source.find(digest_source(first));
    auto at_second = source.find(digest_source(second));
    ASSERT_NE(at_first, std::string::npos) << source.substr(source.find("kDigests"));
    ASSERT_NE(at_second, std::string::npos);
    EXPECT_LT(at_first, at_second);
    EXPECT_EQ(source.find(digest_source(json)), std::string::npos);
    EXPECT_EQ(source.find(digest_source(commented)), std::string::npos);
    for (const char* key : {"\"/index.html\"", "\"/assets/index-abc.css\"", "\"/assets/fonts/icon.woff2\""})
        EXPECT_NE(source.find(key), std::string::npos) << key;
}

TEST_F(EmbedAssetsTool, GlobalScriptsAddOneDigestEach) {
    write("dist/index.html", "<!doctype html><p>no scripts</p>");
    write("bridge.js", "window.__bridge = {};\n");
    std::string source = run(root_ / "dist", "--global-script '" + (root_ / "bridge.js").string() + "'");
    auto global = source.find("kGlobalDigests[]");
    ASSERT_NE(global, std::string::npos);
    // The search starts at the global array, so a digest placed before it would not satisfy the
    // check.
    EXPECT_NE(source.find(digest_source("window.__bridge = {};\n"), global), std::string::npos);
    EXPECT_EQ(source.find("kPages"), std::string::npos) << "a page without inline scripts has no digest list";
}

TEST_F(EmbedAssetsTool, AMissingFrontEndYieldsTheFallbackPageOnly) {
    // A missing folder is no failure: run() also expects exit code 0 here.
    std::string source = run(root_ / "no-such-dist");
    EXPECT_NE(source.find("{\"/index.html\""), std::string::npos);
    EXPECT_NE(source.find("fallback page"), std::string::npos);
    // One entry: a single stored array.
    EXPECT_NE(source.find("kStored0[]"), std::string::npos);
    EXPECT_EQ(source.find("kStored1[]"), std::string::npos);
}

}  // namespace
