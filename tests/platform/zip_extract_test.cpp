// Taking one file out of a zip archive on disk: the first accepted entry in archive order is
// written whole, a destination already there is never replaced, and a file that is not an
// archive is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "backend/platform/zip_extract.hpp"
#include "backend/platform/zip_writer.hpp"
#include "tests/support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using orvane_lib::platform::extract_first_zip_entry;
using orvane_lib::platform::ZipWriter;

// What the archive's first accepted entry holds.
const std::string kFirstMatch = std::string(200'000, 'a') + "end";

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ZipExtract : public ::testing::Test {
protected:
    testsupport::TempHome temp;
    fs::path archive = temp.root() / "package.zip";
    fs::path out = temp.root() / "out";

    void SetUp() override {
        fs::create_directories(out);
        auto writer = ZipWriter::create(archive);
        ASSERT_TRUE(writer) << writer.error();
        ASSERT_TRUE(writer->add("notes.txt", "not this"));
        ASSERT_TRUE(writer->add("app-x86_64.AppImage", kFirstMatch));
        ASSERT_TRUE(writer->add("app-aarch64.AppImage", "second match"));
        ASSERT_TRUE(writer->finish());
    }

    auto extract(const fs::path& from) {
        return extract_first_zip_entry(
            from, [](std::string_view name) { return name.ends_with(".AppImage"); },
            [&](std::string_view name) { return out / std::string(name); });
    }
};

TEST_F(ZipExtract, WritesTheFirstAcceptedEntryWhole) {
    auto extracted = extract(archive);
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ(*extracted, "app-x86_64.AppImage");
    EXPECT_EQ(read_file(out / "app-x86_64.AppImage"), kFirstMatch);
    EXPECT_FALSE(fs::exists(out / "app-aarch64.AppImage"));
    EXPECT_FALSE(fs::exists(out / "notes.txt"));
}

TEST_F(ZipExtract, NoAcceptedEntryIsNone) {
    auto extracted = extract_first_zip_entry(
        archive, [](std::string_view) { return false; }, [&](std::string_view) { return out / "never"; });
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ(*extracted, std::nullopt);
}

TEST_F(ZipExtract, RefusesToReplaceAndToReadWhatIsNoArchive) {
    std::ofstream(out / "app-x86_64.AppImage") << "kept";
    EXPECT_FALSE(extract(archive));
    EXPECT_EQ(read_file(out / "app-x86_64.AppImage"), "kept");

    const auto not_zip = temp.root() / "plain.zip";
    std::ofstream(not_zip) << "plain text, no central directory";
    EXPECT_FALSE(extract(not_zip));
    EXPECT_FALSE(extract(temp.root() / "missing.zip"));
}

}  // namespace
