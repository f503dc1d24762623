// The self-update's rules: which addresses may be trusted, how release versions read and order,
// what the release document says, and the downloaded package remembered across restarts.

import { fetchAppRelease } from '../../bridge';

// Build settings: where the release document lives and which hosts may serve updates.
const BUILD_RELEASE_DOCUMENT_URL: string =
  (import.meta.env.VITE_RELEASE_DOCUMENT_URL as string | undefined) ?? 'https://download.quillmere.app/release.json';
const BUILD_TRUSTED_UPDATE_HOSTS: string =
  (import.meta.env.VITE_TRUSTED_UPDATE_HOSTS as string | undefined) ?? 'quillmere.app,download.quillmere.app';

// The current installer on the download host, for copies that the system's package manager owns
// and that are therefore never updated in place.
export const INSTALLER_DOWNLOAD_URL: string =
  (import.meta.env.VITE_INSTALLER_DOWNLOAD_URL as string | undefined) ?? 'https://download.quillmere.app/latest/Quillmere-linux-x86_64.deb';

// A copy installed from a .deb (or, elsewhere, an MSI) is updated by its installer, not by the
// program.
export const isInstallerManaged = (installer: string | null | undefined) => installer === 'deb' || installer === 'msi';

const splitHosts = (text: string) =>
  text
    .split(',')
    .map((h) => h.trim().toLowerCase())
    .filter((h) => h !== '');

// Under test automation the desktop host may name another release document together with the
// hosts trusted for it. The pair is taken only whole, and only when the address passes the
// address rule against those hosts; otherwise the build's settings stay.
function hostUpdateSource(): { url: string; hosts: string } | null {
  const info: unknown = globalThis.__QUILLMERE__;
  if (typeof info !== 'object' || info === null) return null;
  const { releaseDocumentUrl: url, trustedUpdateHosts: hosts } = info as QuillmereHostInfo;
  if (typeof url !== 'string' || typeof hosts !== 'string') return null;
  try {
    assertTrustedUpdateUrl(url, '', splitHosts(hosts));
  } catch {
    return null;
  }
  return { url, hosts };
}

export const releaseDocumentUrl = (): string => hostUpdateSource()?.url ?? BUILD_RELEASE_DOCUMENT_URL;

export const trustedHosts = (text: string = hostUpdateSource()?.hosts ?? BUILD_TRUSTED_UPDATE_HOSTS) => splitHosts(text);

export function assertTrustedUpdateUrl(text: string, label: string, hosts: readonly string[] = trustedHosts()): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(`${label}无效`);
  }
  if (url.protocol !== 'https:' || !hosts.includes(url.hostname) || url.username !== '' || url.password !== '') {
    throw new Error(`${label}必须使用受信任更新源的 HTTPS 地址`);
  }
  return text;
}

const IDENT = '[0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*';
const VERSION = new RegExp(`^v?(\\d+)\\.(\\d+)\\.(\\d+)(?:-(${IDENT}))?(?:\\+(${IDENT}))?$`);

interface Parsed {
  numbers: [bigint, bigint, bigint];
  pre: string[] | null;
}

function parse(text: string): Parsed | null {
  const m = VERSION.exec(text.trim());
  if (!m) return null;
  return { numbers: [BigInt(m[1]!), BigInt(m[2]!), BigInt(m[3]!)], pre: m[4] ? m[4].split('.') : null };
}

export function normalizeReleaseVersion(text: string): string | null {
  const parsed = parse(text);
  if (!parsed) return null;
  const core = parsed.numbers.map(String).join('.');
  return parsed.pre ? `${core}-${parsed.pre.join('.')}` : core;
}

const numeric = (id: string) => /^\d+$/.test(id);

export function compareReleaseVersions(a: string, b: string): -1 | 0 | 1 {
  const x = parse(a) ?? { numbers: [0n, 0n, 0n], pre: null };
  const y = parse(b) ?? { numbers: [0n, 0n, 0n], pre: null };
  for (let i = 0; i < 3; i += 1) if (x.numbers[i] !== y.numbers[i]) return x.numbers[i]! > y.numbers[i]! ? 1 : -1;
  if (!x.pre && !y.pre) return 0;
  if (!x.pre) return 1;
  if (!y.pre) return -1;
  for (let i = 0; ; i += 1) {
    const p = x.pre[i];
    const q = y.pre[i];
    if (p === undefined && q === undefined) return 0;
    if (p === undefined) return -1;
    if (q === undefined) return 1;
    if (p === q) continue;
    if (numeric(p) && numeric(q)) return BigInt(p) > BigInt(q) ? 1 : -1;
    if (numeric(p)) return -1;
    if (numeric(q)) return 1;
    return p < q ? -1 : 1;
  }
}

export interface ReleaseLookup {
  latestVersion: string;
  hasUpdate: boolean;
  releaseNotes: string;
  publishedAt?: string;
  updaterManifestUrl: string | null;
}

const NO_NOTES = '该版本未提供更新说明。';

export async function lookUpLatestRelease(currentVersion: string, source: string = releaseDocumentUrl()): Promise<ReleaseLookup> {
  if (source.trim() === '') {
    return { latestVersion: normalizeReleaseVersion(currentVersion) ?? currentVersion, hasUpdate: false, releaseNotes: '', updaterManifestUrl: null };
  }
  assertTrustedUpdateUrl(source, '更新检查地址');
  const raw = (await fetchAppRelease({ endpoint: source })) as Record<string, unknown> | null;
  const doc = raw && typeof raw === 'object' ? raw : {};
  const latest = typeof doc.tag_name === 'string' ? normalizeReleaseVersion(doc.tag_name) : null;
  if (!latest) throw new Error('更新源缺少有效版本号');
  assertTrustedUpdateUrl(typeof doc.html_url === 'string' ? doc.html_url : '', 'Release 地址');
  const assets = (Array.isArray(doc.assets) ? doc.assets : []).filter((asset): asset is { name: string; browser_download_url: string } => {
    if (!asset || typeof asset !== 'object') return false;
    const { name, browser_download_url: url } = asset as Record<string, unknown>;
    if (typeof name !== 'string' || name.trim() === '' || typeof url !== 'string') return false;
    try {
      assertTrustedUpdateUrl(url, '安装资产地址');
      return true;
    } catch {
      return false;
    }
  });
  const notes = typeof doc.body === 'string' ? doc.body.trim() : '';
  return {
    latestVersion: latest,
    hasUpdate: compareReleaseVersions(latest, currentVersion) === 1,
    releaseNotes: notes === '' ? NO_NOTES : notes,
    ...(typeof doc.published_at === 'string' ? { publishedAt: doc.published_at } : {}),
    updaterManifestUrl: assets.find((a) => a.name === 'latest.json')?.browser_download_url ?? null,
  };
}

// ---------------------------------------------------------------------------------------------
// The downloaded package waiting to be installed

export const PENDING_KEY = 'orvane-pending-app-update';
export const LAST_CHECK_KEY = 'orvane-last-successful-update-check';
const DAY_MS = 86_400_000;

export interface PendingUpdate {
  version: string;
  releaseNotes: string;
  manifestUrl: string;
  filePath: string;
  downloadedAt: number;
  publishedAt?: string;
  attemptCount: number;
  lastAttemptAt: number | null;
}

const forget = () => {
  try {
    localStorage.removeItem(PENDING_KEY);
  } catch {
    /* storage failures are ignored */
  }
};

const nonEmpty = (value: unknown): value is string => typeof value === 'string' && value !== '';

export function readPendingUpdate(): PendingUpdate | null {
  let text: string | null;
  try {
    text = localStorage.getItem(PENDING_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return null;
  }
  const r = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
  if (r.schema !== 2 || !nonEmpty(r.version) || !nonEmpty(r.manifestUrl) || !nonEmpty(r.filePath)) {
    forget();
    return null;
  }
  const count = typeof r.attemptCount === 'number' && r.attemptCount >= 0 ? r.attemptCount : 0;
  return {
    version: r.version,
    releaseNotes: typeof r.releaseNotes === 'string' ? r.releaseNotes : '',
    manifestUrl: r.manifestUrl,
    filePath: r.filePath,
    downloadedAt: typeof r.downloadedAt === 'number' ? r.downloadedAt : 0,
    ...(nonEmpty(r.publishedAt) ? { publishedAt: r.publishedAt } : {}),
    attemptCount: count,
    lastAttemptAt: typeof r.lastAttemptAt === 'number' ? r.lastAttemptAt : null,
  };
}

export function writePendingUpdate(record: PendingUpdate): void {
  try {
    localStorage.setItem(PENDING_KEY, JSON.stringify({ schema: 2, ...record }));
  } catch {
    /* storage failures are ignored */
  }
}

export const removePendingUpdate = forget;

export const automaticRetryAllowed = (record: PendingUpdate, now = Date.now()) =>
  record.attemptCount <= 0 || record.lastAttemptAt === null || now - record.lastAttemptAt >= DAY_MS;

export const CHECK_INTERVAL_MS = 21_600_000;
const FIRST_DELAY_MS = 30_000;

export function firstCheckDelay(lastCheck: number, now = Date.now()): number {
  if (!Number.isFinite(lastCheck) || lastCheck <= 0) return FIRST_DELAY_MS;
  return Math.max(FIRST_DELAY_MS, CHECK_INTERVAL_MS - Math.max(0, now - lastCheck));
}
