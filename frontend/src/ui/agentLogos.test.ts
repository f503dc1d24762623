import { describe, expect, it } from 'vitest';
import { agentLogo } from './agentLogos';

const svgOf = (url: string) => decodeURIComponent(url.slice(url.indexOf(',') + 1));

describe('agent logos', () => {
  it.each(['all', 'claude-code', 'codex', 'gemini-cli', 'vscode', 'zcode', 'deepseek-harness'])('%s has a well-formed image', (key) => {
    const url = agentLogo(key);
    expect(url).toMatch(/^data:image\/svg\+xml;charset=utf-8,/);
    const parsed = new DOMParser().parseFromString(svgOf(url as string), 'image/svg+xml');
    expect(parsed.querySelector('parsererror')).toBeNull();
    expect(parsed.documentElement.tagName).toBe('svg');
  });

  it('shares one image between kilo-code and kiro, and gives none to agents without one', () => {
    expect(agentLogo('kiro')).toBe(agentLogo('kilo-code'));
    expect(agentLogo('qwen-code')).toBeNull();
    expect(agentLogo('roo-code')).toBeNull();
    expect(agentLogo('constructor')).toBeNull();
    expect(agentLogo('')).toBeNull();
  });
});
