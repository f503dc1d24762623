// JSON forms of the scan records: the scan answer with its agents, skills and issues, the
// tagged detection source, the saved scan state, and the scan sources read from arguments.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "backend/records/json/codec.hpp"
#include "backend/records/scan.hpp"

namespace {

using namespace orvane_lib::records;
namespace json = orvane_lib::records::json;

// Pins the exact JSON text written for the scan records and the reading of ScanSource. Two builder
// functions fill the fields of an agent and a skill, and the write tests compare the output with
// literal strings, both alone and nested in a ScanResult. Reading runs in two stages, parse_json
// from text to a generic value and from_json_value from there to the record, and the tests check
// either the record or the whole error text. A changed value in a builder must be changed in the
// literals too.
AgentInstance full_agent() {
    return AgentInstance{
        .instance_id = "claude@/usr/bin",
        .tool_type = "claude",
        .version = "1.2.3",
        .adapter = "claude-code",
        .skill_dirs = {"/home/u/.claude/skills", "/home/u/.claude/commands"},
        .config_dir = "/home/u/.claude",
        .binary_path = "/usr/bin/claude",
        .detection_sources = {DetectionSource::cli(), DetectionSource::desktop(), DetectionSource::in_ide("vscode")},
    };
}

// The optional fields are set here so that a dropped or swapped key shows up in the text. The
// description holds quotes to force escaping, and modified_at sits at the top of the unsigned
// 64-bit range.
ScannedSkill full_project_skill() {
    return ScannedSkill{
        .name = "pdf",
        .path = "/p/.claude/skills/pdf",
        .slug = "pdf-tools",
        .icon = "📄",
        .agent_tool_type = "claude",
        .content_hash = "aa",
        .directory_hash = "bb",
        .version = "0.1",
        .description = "Reads \"PDF\" files",
        .source = ScannedSkillSource::Project,
        .project_root = "/p",
        .foreign_store = "store",
        .library_link = "/lib/pdf",
        .created_at = 1700000000000ULL,
        .modified_at = std::numeric_limits<std::uint64_t>::max(),
    };
}

TEST(ScanRecords, WritesEveryFieldInDeclarationOrder) {
    const std::string agent =
        R"({"instanceId":"claude@/usr/bin","toolType":"claude","version":"1.2.3","adapter":"claude-code",)"
        R"("skillDirs":["/home/u/.claude/skills","/home/u/.claude/commands"],"configDir":"/home/u/.claude",)"
        R"("binaryPath":"/usr/bin/claude","detectionSources":[{"kind":"cli"},{"kind":"desktop"},{"kind":"ide","ide":"vscode"}]})";
    // Quotes inside the description come out as backslash and quote, while the emoji stays as
    // plain UTF-8. The last number, 18446744073709551615, fits neither a signed 64-bit integer nor
    // a double exactly, so a writer that went through either would fail here.
    const std::string skill =
        R"({"name":"pdf","path":"/p/.claude/skills/pdf","slug":"pdf-tools","icon":"📄","agentToolType":"claude",)"
        R"("contentHash":"aa","directoryHash":"bb","version":"0.1","description":"Reads \"PDF\" files",)"
        R"("source":"project","projectRoot":"/p","foreignStore":"store","libraryLink":"/lib/pdf",)"
        R"("createdAt":1700000000000,"modifiedAt":18446744073709551615})";
    const std::string issue = R"({"path":"/x","code":"permission_denied","message":"拒绝访问"})";

    struct Case {
        std::string_view name;
        std::string written;
        std::string expected;
    };
    // The ScanResult row is glued together from the three strings above, so nesting may not alter
    // the text of a record. In SkillScanState the first-seen times are signed, as the -5 for "/a"
    // shows.
    const std::vector<Case> cases = {
        {"AgentInstance", json::to_json(full_agent()), agent},
        {"ScannedSkill", json::to_json(full_project_skill()), skill},
        {"ScanIssue", json::to_json(ScanIssue{"/x", "permission_denied", "拒绝访问"}), issue},
        {"ScanResult",
         json::to_json(ScanResult{.agents = {full_agent()},
                                  .skills = {full_project_skill()},
                                  .issues = {ScanIssue{"/x", "permission_denied", "拒绝访问"}}}),
         R"({"agents":[)" + agent + R"(],"skills":[)" + skill + R"(],"issues":[)" + issue + "]}"},
        {"SkillScanState",
         json::to_json(
             SkillScanState{.first_seen = {{"/a", -5}, {"/b", 1700000000000}}, .last_scan_paths = {"/a", "/b"}}),
         R"({"firstSeen":{"/a":-5,"/b":1700000000000},"lastScanPaths":["/a","/b"]})"},
        {"ScanSource", json::to_json(ScanSource{"/p", ScanSourceKind::Project}), R"({"path":"/p","kind":"project"})"},
    };
    for (const auto& c : cases) {
        // The trace puts the row's name into a failure message, and EXPECT_EQ lets the remaining
        // rows run after a mismatch.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST(ScanRecords, WritesAbsentValuesAsNullAndEmptyListsAsBrackets) {
    struct Case {
        std::string_view name;
        std::string written;
        std::string expected;
    };
    // Absent optionals keep their key and its place: the skill with only a name still writes
    // fifteen keys. Enum values are written in snake case, tool_installed, although the keys
    // around them are camel case.
    const std::vector<Case> cases = {
        {"empty scan", json::to_json(ScanResult{}), R"({"agents":[],"skills":[],"issues":[]})"},
        {"agent found by nothing optional",
         json::to_json(AgentInstance{.instance_id = "i",
                                     .tool_type = "codex",
                                     .version = {},
                                     .adapter = "codex",
                                     .skill_dirs = {},
                                     .config_dir = {},
                                     .binary_path = {},
                                     .detection_sources = {}}),
         R"({"instanceId":"i","toolType":"codex","version":null,"adapter":"codex","skillDirs":[],)"
         R"("configDir":null,"binaryPath":null,"detectionSources":[]})"},
        {"agent folder skill with only its name",
         json::to_json(ScannedSkill{.name = "n",
                                    .path = "/a/n",
                                    .agent_tool_type = "claude",
                                    .source = ScannedSkillSource::ToolInstalled}),
         R"({"name":"n","path":"/a/n","slug":null,"icon":null,"agentToolType":"claude","contentHash":null,)"
         R"("directoryHash":null,"version":null,"description":null,"source":"tool_installed","projectRoot":null,)"
         R"("foreignStore":null,"libraryLink":null,"createdAt":null,"modifiedAt":null})"},
        {"empty scan state", json::to_json(SkillScanState{}), R"({"firstSeen":{},"lastScanPaths":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST(ScanRecords, ReadsScanSourcesFromArguments) {
    struct Case {
        std::string_view input;
        std::string_view path;
    };
    // An object may list its keys in any order, and an array gives the fields by position, path
    // first. The kind may be a plain string or an object whose single key is the variant name with
    // a null value.
    const std::vector<Case> cases = {
        {R"({"path":"/p","kind":"project"})", "/p"},
        {R"({"label":"mine","kind":"project","path":"/p"})", "/p"},  // extra keys are dropped
        {R"({"path":"/p","kind":{"project":null}})", "/p"},
        {R"(["/p","project"])", "/p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto value = json::parse_json(c.input);
        // Reading the value of a failed parse is not allowed, so ASSERT_TRUE leaves the test
        // before the dereference below.
        ASSERT_TRUE(value) << value.error();
        auto read = json::from_json_value<ScanSource>(*value);
        ASSERT_TRUE(read) << read.error();
        // The extra parentheses are needed because the preprocessor would split the macro argument
        // at the comma inside the braces.
        EXPECT_EQ(*read, (ScanSource{std::string(c.path), ScanSourceKind::Project}));
    }

    // Object and array forms may be mixed within one list, and the order of the elements is kept.
    auto list = json::parse_json(R"([{"path":"/a","kind":"project"},["/b","project"]])");
    ASSERT_TRUE(list);
    auto sources = json::from_json_value<std::vector<ScanSource>>(*list);
    ASSERT_TRUE(sources) << sources.error();
    EXPECT_EQ(*sources, (std::vector<ScanSource>{{"/a", ScanSourceKind::Project}, {"/b", ScanSourceKind::Project}}));
}

TEST(ScanRecords, RejectsBadScanSourcesWithExactTexts) {
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // Variant names are matched with case, so "Project" fails where "project" passes. Arrays have
    // two different length errors: one element is too few and names the struct and its 2 elements,
    // three are too many and ask for fewer. A wrong type is reported with the offending value,
    // such as integer `7`.
    const std::vector<Case> cases = {
        {R"({"path":"/p","kind":"agent"})", "unknown variant `agent`, expected `project`"},
        {R"({"path":"/p","kind":"Project"})", "unknown variant `Project`, expected `project`"},
        {R"({"path":"/p"})", "missing field `kind`"},
        {R"({"path":7,"kind":"project"})", "invalid type: integer `7`, expected a string"},
        {R"({"path":"/p","kind":1})", "invalid type: integer `1`, expected string or map"},
        {R"(["/p"])", "invalid length 1, expected struct ScanSource with 2 elements"},
        {R"(["/p","project",null])", "invalid length 3, expected fewer elements in array"},
        {R"("/p")", R"(invalid type: string "/p", expected struct ScanSource)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto value = json::parse_json(c.input);
        // These inputs are well-formed JSON, so the parse has to succeed and the failure must come
        // from the typed read that follows.
        ASSERT_TRUE(value) << value.error();
        auto read = json::from_json_value<ScanSource>(*value);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

}  // namespace
