// The icon a SKILL.md declares as the library row stores it, and the optional-text trim.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/library/core/declared_icon.hpp"
#include "tests/sync/tree.hpp"

namespace {

using namespace manifesttest;
using orvane_lib::library::ProjectedIcon;
using orvane_lib::records::IconSource;
namespace library = orvane_lib::library;

// Checks which declared icon values are accepted for a library row and how optional text is
// trimmed. The fixture builds a skill folder with real files, and a table pairs each declared
// value with its expected projection. Accepted values carry the author source; refused ones give a
// default, empty projection.
class DeclaredIcon : public Tree {};

TEST_F(DeclaredIcon, ProjectionCases) {
    const auto skill = dir("skill");
    // The upper-case extension shows that the check ignores case.
    write_file(skill / "icons" / "logo.PNG", "png");
    write_file(skill / "logo.png", "png");
    // This file exists, so "logo..png" is refused for its name and not for being missing.
    write_file(skill / "logo..png", "png");
    write_file(skill / "anim.gif", "gif");
    write_file(skill / "vector.svg", "svg");
    // A folder with an image name shows that existence alone is not enough.
    fs::create_directories(skill / "folder.png");
    const ProjectedIcon none{};
    const auto author = [](std::string icon) { return ProjectedIcon{std::move(icon), IconSource::Author}; };
    struct Case {
        std::optional<std::string> declared;
        ProjectedIcon expected;
    };
    // The last entry passes its length, 8 + 1 + 4 = 13, because a plain literal would end at the
    // NUL.
    const std::vector<Case> cases{
        {std::nullopt, none},
        {"  \t", none},
        {"  https://cdn.example/any-thing ", author("https://cdn.example/any-thing")},
        {"http://x", author("http://x")},
        {"HTTPS://cdn.example/logo.png", none},
        {"icons\\logo.PNG", author("icons/logo.PNG")},
        {" logo.png ", author("logo.png")},
        {"icons/missing.png", none},
        {"folder.png", none},
        {"../logo.png", none},
        {"icons/../logo.png", none},
        {"logo..png", none},
        {(skill / "logo.png").string(), none},
        {"C:\\skill\\logo.png", none},
        {"anim.gif", none},
        {"vector.svg", none},
        {"logo", none},
        // Cut at the NUL it would name logo.png, which exists.
        {std::string("logo.png\0.png", 13), none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(library::project_declared_icon(skill, c.declared), c.expected) << c.declared.value_or("(none)");
}

TEST(TrimOptionalText, BlankBecomesAbsent) {
    EXPECT_EQ(library::trim_optional_text(std::nullopt), std::nullopt);
    EXPECT_EQ(library::trim_optional_text("   "), std::nullopt);
    EXPECT_EQ(library::trim_optional_text(" a "), "a");
    // The ideographic and no-break spaces are trimmed too, not just ASCII blanks.
    EXPECT_EQ(library::trim_optional_text("\u3000名\u00a0"), "名");
}

}  // namespace
