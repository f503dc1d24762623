// The names agents are shown by, from their tool types.

const AGENT_NAMES: Record<string, string> = {
  'claude-code': 'Claude Code',
  codex: 'Codex',
  'gemini-cli': 'Gemini CLI',
  cursor: 'Cursor',
  cline: 'Cline',
  'kilo-code': 'Kilo Code',
  'qwen-code': 'Qwen Code',
  'roo-code': 'Roo Code',
  opencode: 'OpenCode',
  trae: 'Trae',
  windsurf: 'Windsurf',
  grok: 'Grok',
  kimi: 'Kimi',
  qoder: 'Qoder',
  codebuddy: 'CodeBuddy',
  augment: 'Augment',
  antigravity: 'Antigravity',
  openclaw: 'OpenClaw',
  warp: 'Warp',
  hermes: 'Hermes',
  pi: 'Pi',
  workbuddy: 'WorkBuddy',
  zcode: 'ZCode',
  'deepseek-harness': 'DeepSeek Harness',
};

export function agentDisplayName(toolType: string): string {
  return (Object.hasOwn(AGENT_NAMES, toolType) ? AGENT_NAMES[toolType] : undefined) ?? toolType;
}
