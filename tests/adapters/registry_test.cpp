// The compiled-in agent table and the placeholder expansion of its install places.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "backend/adapters/registry.hpp"
#include "tests/support/temp_home.hpp"

namespace {

using orvane_lib::adapters::agent_registry;
using orvane_lib::adapters::expand_env_placeholder;

// Pins the agent table by flattening each row into one line of text and comparing the lines in
// order, so a changed, added or moved row shows as a readable difference. Lists inside a row are
// joined with commas by the helper here, which gives an empty text for an empty list. Further
// tests check which rows have extensions and install places, and how a placeholder in such a place
// is replaced from the environment.
std::string joined(std::span<const std::string_view> texts) {
    std::string out;
    for (auto t : texts) out += (out.empty() ? "" : ",") + std::string(t);
    return out;
}

TEST(AgentRegistry, RowsInTableOrderWithTheirIdentifiersAndFolders) {
    // tool type | adapter | binary | config folders | folder variable
    const std::vector<std::string> expected = {
        "claude-code|claude|claude|.claude|CLAUDE_CONFIG_DIR",
        "codex|codex|codex|.codex|CODEX_HOME",
        "gemini-cli|gemini|gemini|.gemini|",
        "cursor|cursor|cursor|.cursor|",
        "cline|cline|cline|.cline|",
        "kilo-code|kilo|kilo|.kilo|",
        "qwen-code|qwen|qwen|.qwen|",
        "roo-code|roo|roo|.roo|",
        "opencode|opencode|opencode|.config/opencode|",
        "trae|trae|trae|.trae|",
        "windsurf|windsurf|windsurf|.windsurf|",
        "grok|grok|grok|.grok|",
        "kimi|kimi|kimi|.kimi|",
        "qoder|qoder|qoder|.qoder|",
        "codebuddy|codebuddy|codebuddy|.codebuddy|",
        "augment|augment|augment-code|.augment-code,.augment|",
        "antigravity|antigravity|antigravity|.antigravity|",
        "openclaw|openclaw|claw|.openclaw|",
        "warp|warp|warp|.warp|",
        "hermes|hermes|hermes|.hermes|",
        "pi|pi|pi|.pi|",
        "workbuddy|workbuddy|workbuddy|.workbuddy|",
        "zcode|zcode|zcode|.zcode|",
        "deepseek-harness|deepseek-harness|dsh|.dsh|DSH_HOME",
    };
    std::vector<std::string> actual;
    std::set<std::string_view> tool_types;
    for (const auto& row : agent_registry()) {
        // A row without a folder variable ends in a bare "|", as in
        // "cursor|cursor|cursor|.cursor|".
        actual.push_back(std::string(row.tool_type) + "|" + std::string(row.adapter) + "|" + std::string(row.binary) +
                         "|" + joined(row.config_dirs) + "|" + std::string(row.config_dir_env.value_or("")));
        tool_types.insert(row.tool_type);
    }
    EXPECT_EQ(actual, expected);
    // A set drops duplicates, so equal sizes prove that no tool type occurs twice. Looking up a
    // row by tool type relies on that.
    EXPECT_EQ(tool_types.size(), actual.size());
}

TEST(AgentRegistry, OnlyClaudeAndCodexShipInEditorExtensionsAndOnlyCodexHasInstallPlaces) {
    for (std::size_t i = 0; i < agent_registry().size(); ++i) {
        const auto& row = agent_registry()[i];
        // The checks go by position: rows 0 and 1, claude-code and codex, must have extensions,
        // and row 1 alone must have install places. Moving a row in the table therefore means
        // changing this test too.
        EXPECT_EQ(row.extensions.empty(), i > 1) << row.tool_type;
        EXPECT_EQ(row.install_paths.empty(), i != 1) << row.tool_type;
    }
    const auto& claude = agent_registry()[0].extensions;
    ASSERT_EQ(claude.size(), 1u);
    EXPECT_EQ(claude[0].prefix, "anthropic.claude-code-");
    EXPECT_EQ(joined(claude[0].binary_paths), "resources/native-binary/claude");
    ASSERT_EQ(agent_registry()[1].extensions.size(), 1u);
    EXPECT_EQ(agent_registry()[1].extensions[0].prefix, "openai.chatgpt-");
    // Every install place is a Linux path: absolute, or starting with a placeholder.
    for (auto place : agent_registry()[1].install_paths)
        EXPECT_TRUE(place.starts_with('/') || place.starts_with('{')) << place;
}

TEST(EnvPlaceholder, ExpandsTheFirstPlaceholderOnly) {
    testsupport::TempHome home;
    home.set("QM_APPDATA", "/home/u/.local/share");
    home.set("QM_OTHER", "x");
    struct Case {
        std::string_view path_template;
        std::optional<std::string> expected;
    };
    // An unset variable gives no path at all rather than one with a gap in it. Text without a
    // placeholder, or with an opening brace that is never closed, comes back unchanged. With two
    // placeholders the first becomes "x" and the second stays as written. In "a}{QM_OTHER}b" the
    // early closing brace is ordinary text, because the match starts at the opening brace, which
    // gives "a}xb".
    const Case cases[] = {
        {"{QM_APPDATA}/Codex/codex", "/home/u/.local/share/Codex/codex"},
        {"{QM_UNSET_VARIABLE}/Codex/codex", std::nullopt},
        {"/usr/local/bin/codex", "/usr/local/bin/codex"},
        {"/opt/{QM_APPDATA", "/opt/{QM_APPDATA"},
        {"{QM_OTHER}/{QM_APPDATA}/bin", "x/{QM_APPDATA}/bin"},
        {"a}{QM_OTHER}b", "a}xb"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_env_placeholder(c.path_template), c.expected) << c.path_template;
}

}  // namespace
