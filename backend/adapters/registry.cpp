/*
 * Holds the agent table as constant data: small arrays of folders, probes and install places come
 * first, and the rows refer to them through spans and string views. No row owns its data, so each
 * array must have static storage and be declared before the table. The claude-code and codex rows
 * are spelled out because they have extension probes; the others go through plain, which leaves
 * probes and install places empty.
 */
#include "backend/adapters/registry.hpp"

#include <array>

namespace orvane_lib::adapters {
namespace {

using namespace std::string_view_literals;

// N has to match the number of entries. Too small does not compile, but too large leaves empty
// strings at the end, and an empty configuration folder joined to the home folder names the home
// folder itself.
template <std::size_t N>
using Texts = std::array<std::string_view, N>;

constexpr Texts<1> kClaudeDirs{".claude"};
constexpr Texts<1> kClaudeExtensionBinaries{"resources/native-binary/claude"};
// The closing hyphen of the prefix ends the extension's name, so a folder such as
// "anthropic.claude-code-1.0.0" matches while a longer name like "anthropic.claude-codex" does
// not.
constexpr std::array kClaudeExtensions{AgentExtensionProbe{"anthropic.claude-code-", kClaudeExtensionBinaries}};

constexpr Texts<1> kCodexDirs{".codex"};
// Extension packages are built per platform; only the executable of this machine's can run here.
#if defined(__aarch64__)
constexpr Texts<1> kCodexExtensionBinaries{"bin/linux-aarch64/codex"};
#else
constexpr Texts<1> kCodexExtensionBinaries{"bin/linux-x86_64/codex"};
#endif
constexpr std::array kCodexExtensions{AgentExtensionProbe{"openai.chatgpt-", kCodexExtensionBinaries}};
// The places a desktop build or a manual install of Codex leaves its executable on Linux.
constexpr Texts<3> kCodexInstallPaths{"/usr/local/bin/codex", "/opt/Codex/codex", "{HOME}/.local/share/Codex/codex"};

constexpr Texts<1> kGeminiDirs{".gemini"};
constexpr Texts<1> kCursorDirs{".cursor"};
constexpr Texts<1> kClineDirs{".cline"};
constexpr Texts<1> kKiloDirs{".kilo"};
constexpr Texts<1> kQwenDirs{".qwen"};
constexpr Texts<1> kRooDirs{".roo"};
// One entry with a slash, not two folders: it is joined whole, giving /home/u/.config/opencode.
constexpr Texts<1> kOpencodeDirs{".config/opencode"};
constexpr Texts<1> kTraeDirs{".trae"};
constexpr Texts<1> kWindsurfDirs{".windsurf"};
constexpr Texts<1> kGrokDirs{".grok"};
constexpr Texts<1> kKimiDirs{".kimi"};
constexpr Texts<1> kQoderDirs{".qoder"};
constexpr Texts<1> kCodebuddyDirs{".codebuddy"};
// When both folders exist, detection reports two instances. They come out with ".augment" first,
// as it sorts before ".augment-code" whatever the order here.
constexpr Texts<2> kAugmentDirs{".augment-code", ".augment"};
constexpr Texts<1> kAntigravityDirs{".antigravity"};
constexpr Texts<1> kOpenclawDirs{".openclaw"};
constexpr Texts<1> kWarpDirs{".warp"};
constexpr Texts<1> kHermesDirs{".hermes"};
constexpr Texts<1> kPiDirs{".pi"};
constexpr Texts<1> kWorkbuddyDirs{".workbuddy"};
constexpr Texts<1> kZcodeDirs{".zcode"};
constexpr Texts<1> kDshDirs{".dsh"};

// An agent found only through PATH and its configuration folders.
constexpr AgentAdapterDescriptor plain(std::string_view tool_type, std::string_view adapter, std::string_view binary,
                                       std::span<const std::string_view> config_dirs,
                                       std::optional<std::string_view> config_dir_env = std::nullopt) {
    // Filled by position, so this must follow the field order of AgentAdapterDescriptor; swapping
    // two of the leading names would still compile. The two empty braces are the extensions and
    // install places.
    return {tool_type, adapter, binary, config_dirs, {}, {}, config_dir_env};
}

// Tool type, adapter and executable name are separate columns and may differ, as in augment, whose
// executable is augment-code. The tool type goes into each instance id, so renaming one changes
// the ids of its detected instances.
constexpr std::array<AgentAdapterDescriptor, 24> kRegistry{{
    {"claude-code", "claude", "claude", kClaudeDirs, kClaudeExtensions, {}, "CLAUDE_CONFIG_DIR"sv},
    {"codex", "codex", "codex", kCodexDirs, kCodexExtensions, kCodexInstallPaths, "CODEX_HOME"sv},
    plain("gemini-cli", "gemini", "gemini", kGeminiDirs),
    plain("cursor", "cursor", "cursor", kCursorDirs),
    plain("cline", "cline", "cline", kClineDirs),
    plain("kilo-code", "kilo", "kilo", kKiloDirs),
    plain("qwen-code", "qwen", "qwen", kQwenDirs),
    plain("roo-code", "roo", "roo", kRooDirs),
    plain("opencode", "opencode", "opencode", kOpencodeDirs),
    plain("trae", "trae", "trae", kTraeDirs),
    plain("windsurf", "windsurf", "windsurf", kWindsurfDirs),
    plain("grok", "grok", "grok", kGrokDirs),
    plain("kimi", "kimi", "kimi", kKimiDirs),
    plain("qoder", "qoder", "qoder", kQoderDirs),
    plain("codebuddy", "codebuddy", "codebuddy", kCodebuddyDirs),
    plain("augment", "augment", "augment-code", kAugmentDirs),
    plain("antigravity", "antigravity", "antigravity", kAntigravityDirs),
    plain("openclaw", "openclaw", "claw", kOpenclawDirs),
    plain("warp", "warp", "warp", kWarpDirs),
    plain("hermes", "hermes", "hermes", kHermesDirs),
    plain("pi", "pi", "pi", kPiDirs),
    plain("workbuddy", "workbuddy", "workbuddy", kWorkbuddyDirs),
    plain("zcode", "zcode", "zcode", kZcodeDirs),
    plain("deepseek-harness", "deepseek-harness", "dsh", kDshDirs, "DSH_HOME"sv),
}};

}  // namespace

std::span<const AgentAdapterDescriptor> agent_registry() { return kRegistry; }

}  // namespace orvane_lib::adapters
