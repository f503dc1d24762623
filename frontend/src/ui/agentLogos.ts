// Logos of the coding agents and editors: small images of our own, a coloured tile with a simple
// mark and the agent's initials, drawn as SVG so they stay sharp at every size. Agents without a
// logo fall back to a letter where they are shown.

type Mark = 'circle' | 'diamond' | 'ring' | 'triangle' | 'bars' | 'square' | 'wave' | 'dots';

interface Logo {
  colour: string;
  text: string;
  mark: Mark;
}

const LOGOS: Record<string, Logo> = {
  all: { colour: '#4b5563', text: '', mark: 'dots' },
  antigravity: { colour: '#2563eb', text: 'AG', mark: 'triangle' },
  augment: { colour: '#16a34a', text: 'Au', mark: 'bars' },
  'claude-code': { colour: '#c2410c', text: 'CC', mark: 'circle' },
  cline: { colour: '#0f766e', text: 'Cl', mark: 'square' },
  codebuddy: { colour: '#7c3aed', text: 'CB', mark: 'ring' },
  codex: { colour: '#111827', text: 'Cx', mark: 'diamond' },
  cursor: { colour: '#1f2937', text: 'Cu', mark: 'triangle' },
  'deepseek-harness': { colour: '#1d4ed8', text: 'DS', mark: 'wave' },
  'gemini-cli': { colour: '#4f46e5', text: 'Gm', mark: 'diamond' },
  grok: { colour: '#27272a', text: 'Gk', mark: 'ring' },
  hermes: { colour: '#b45309', text: 'He', mark: 'wave' },
  'kilo-code': { colour: '#ca8a04', text: 'Ki', mark: 'square' },
  kimi: { colour: '#0369a1', text: 'Km', mark: 'circle' },
  openclaw: { colour: '#be123c', text: 'OC', mark: 'bars' },
  opencode: { colour: '#374151', text: 'Oc', mark: 'square' },
  pi: { colour: '#059669', text: 'Pi', mark: 'circle' },
  qoder: { colour: '#6d28d9', text: 'Qd', mark: 'triangle' },
  trae: { colour: '#dc2626', text: 'Tr', mark: 'bars' },
  vscode: { colour: '#0284c7', text: 'VS', mark: 'diamond' },
  warp: { colour: '#9333ea', text: 'Wp', mark: 'wave' },
  windsurf: { colour: '#0d9488', text: 'Ws', mark: 'wave' },
  workbuddy: { colour: '#a21caf', text: 'WB', mark: 'ring' },
  zcode: { colour: '#475569', text: 'Z', mark: 'diamond' },
};

// One image serves two keys.
const SHARED: Record<string, string> = { kiro: 'kilo-code' };

function markShape(mark: Mark): string {
  const fill = 'fill="#fff" fill-opacity="0.22"';
  switch (mark) {
    case 'circle':
      return `<circle cx="48" cy="16" r="14" ${fill}/>`;
    case 'diamond':
      return `<path d="M48 2 62 16 48 30 34 16Z" ${fill}/>`;
    case 'ring':
      return `<circle cx="48" cy="48" r="14" fill="none" stroke="#fff" stroke-opacity="0.3" stroke-width="5"/>`;
    case 'triangle':
      return `<path d="M64 64H30L64 30Z" ${fill}/>`;
    case 'bars':
      return `<path d="M6 52h52v5H6zM6 44h40v5H6z" ${fill}/>`;
    case 'square':
      return `<rect x="40" y="4" width="20" height="20" rx="4" ${fill}/>`;
    case 'wave':
      return `<path d="M0 50c10-8 22-8 32 0s22 8 32 0v14H0Z" ${fill}/>`;
    case 'dots':
      return `<g ${fill.replace('0.22', '0.9')}><circle cx="20" cy="20" r="7"/><circle cx="44" cy="20" r="7"/><circle cx="20" cy="44" r="7"/><circle cx="44" cy="44" r="7"/></g>`;
  }
}

function svgOf(logo: Logo): string {
  const text = logo.text
    ? `<text x="32" y="41" text-anchor="middle" font-family="Inter,Segoe UI,Helvetica,Arial,sans-serif" font-size="${logo.text.length > 1 ? 24 : 30}" font-weight="700" fill="#fff">${logo.text}</text>`
    : '';
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><rect width="64" height="64" rx="14" fill="${logo.colour}"/>${markShape(logo.mark)}${text}</svg>`;
}

const cache = new Map<string, string>();

// The logo image of an agent or editor id as an image address, or null when it has none.
export function agentLogo(key: string | null | undefined): string | null {
  if (!key) return null;
  const own = Object.hasOwn(SHARED, key) ? (SHARED[key] as string) : key;
  if (!Object.hasOwn(LOGOS, own)) return null;
  let url = cache.get(own);
  if (!url) {
    url = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svgOf(LOGOS[own] as Logo))}`;
    cache.set(own, url);
  }
  return url;
}
