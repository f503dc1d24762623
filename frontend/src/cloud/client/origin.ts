// Where the cloud service lives. The build names one https origin; a developer build may name a
// list, and the desktop host may hand the page another one when it runs under test automation
// (it serves the matching security policy then, so the page can reach nowhere else anyway).

const BUILD_ORIGINS: string = import.meta.env?.VITE_QUILLMERE_CLOUD_ORIGINS ?? 'https://api.quillmere.app';

export function normalizeOrigins(list: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const entry of list.split(',')) {
    const origin = entry.trim().replace(/\/+$/, '');
    if (origin === '' || seen.has(origin)) continue;
    seen.add(origin);
    out.push(origin);
  }
  return out;
}

// Only plain web origins are taken from the host: anything with a path, a query or another
// scheme is refused and the build's origin stays.
function hostOrigins(): string[] | null {
  const info: unknown = globalThis.__QUILLMERE__;
  if (typeof info !== 'object' || info === null) return null;
  const value: unknown = (info as QuillmereHostInfo).cloudOrigin;
  if (typeof value !== 'string') return null;
  const origins = normalizeOrigins(value).filter((origin) => /^https?:\/\/[A-Za-z0-9.-]+(?::\d{1,5})?$/.test(origin));
  return origins.length > 0 ? origins : null;
}

export function serviceOrigins(): string[] {
  return hostOrigins() ?? normalizeOrigins(BUILD_ORIGINS);
}

// The product's web pages ("/terms", "/privacy", "/#download") live on the first origin.
export function productWebOrigin(): string {
  return serviceOrigins()[0] ?? '';
}
