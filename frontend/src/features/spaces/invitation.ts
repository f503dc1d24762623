// Figures of the team dialog: the invitation address a poster encodes, the grouped code, the
// member usage line and the storage bar.

export function groupedCode(code: string): string {
  const plain = code.replace(/[\s_-]/g, '');
  return plain.length === 6 ? `${plain.slice(0, 3)}-${plain.slice(3)}` : plain;
}

// The short join address: the invitation's address without a final "/join" segment, then
// "/j/" and the bare code; query and fragment are dropped. An address that cannot be read
// yields null, so the poster is not drawn from it.
export function posterAddress(url: string, code: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol !== 'https:' && parsed.protocol !== 'http:') return null;
  let path = parsed.pathname.replace(/\/join\/?$/, '').replace(/\/$/, '');
  path = `${path}/j/${encodeURIComponent(code.replace(/[\s_-]/g, ''))}`;
  return `${parsed.origin}${path}`;
}

export const withoutScheme = (address: string) => address.replace(/^[a-z]+:\/\//i, '');

const GIB = 1073741824;
const gb = (bytes: number) => {
  const value = bytes / GIB;
  return `${Number.isInteger(value) ? value : value.toFixed(2)} GB`;
};

export function storageFigures(spaceBytes: number, maxSpaceBytes: number): { used: string; total: string; percent: number } | null {
  if (!(maxSpaceBytes > 0)) return null;
  const used = Math.max(0, spaceBytes);
  return { used: gb(used), total: gb(maxSpaceBytes), percent: Math.min(100, (used / maxSpaceBytes) * 100) };
}

export function membersUsage(count: number, maxMembers: number, source: string | null): { limit: number | null; over: boolean } {
  const unlimited = source === 'beta' || maxMembers >= 9999;
  if (unlimited) return { limit: null, over: false };
  return { limit: maxMembers, over: count > maxMembers };
}

// The poster's default file name: the workspace name with no path separators in it.
export function posterFileName(workspaceName: string): string {
  const safe = workspaceName.replace(/[\\/]/g, '').trim();
  return `${safe || 'team'}-invitation.png`;
}
