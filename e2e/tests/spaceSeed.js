// Seeding the cloud stand-in as another client of the same account would: a session of its own
// and skills with versions whose manifests are digested as the program digests them.
import { createHash } from 'node:crypto';
import { CLOUD_ORIGIN } from './cloud.js';

// A session of our own for the same account, to seed and read skills through the service's API.
export async function apiSession(target) {
  const codeAnswer = await fetch(`${CLOUD_ORIGIN}/v1/auth/verification-code`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ channel: 'phone', target }),
  }).then((r) => r.json());
  const session = await fetch(`${CLOUD_ORIGIN}/v1/auth/verification-session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ channel: 'phone', target, code: codeAnswer.developmentCode }),
  }).then((r) => r.json());
  const call = async (method, url, body, raw) => {
    const response = await fetch(`${CLOUD_ORIGIN}${url}`, {
      method,
      headers: { Authorization: `Bearer ${session.accessToken}`, 'Content-Type': raw ? 'application/octet-stream' : 'application/json' },
      body: raw ?? (body === undefined ? undefined : JSON.stringify(body)),
    });
    if (!response.ok) throw new Error(`${method} ${url}: ${response.status} ${await response.text()}`);
    const text = await response.text();
    return text ? JSON.parse(text) : null;
  };
  // A blob is addressed by the SHA-256 of its bytes.
  const putBlob = async (bytes) => {
    const hash = createHash('sha256').update(bytes).digest('hex');
    await call('PUT', `/v1/blobs/${hash}`, undefined, bytes);
    return hash;
  };
  const bytes = async (url) => {
    const response = await fetch(`${CLOUD_ORIGIN}${url}`, { headers: { Authorization: `Bearer ${session.accessToken}` } });
    if (!response.ok) throw new Error(`GET ${url}: ${response.status}`);
    return Buffer.from(await response.arrayBuffer());
  };
  return { user: session.user, call, putBlob, bytes };
}

// The digest of a file list as the program checks it: per file its path, NUL, its blob hash,
// NUL and its size as 8 bytes little-endian.
export function manifestHash(files) {
  const digest = createHash('sha256');
  for (const f of files) {
    const size = Buffer.alloc(8);
    size.writeBigUInt64LE(BigInt(f.size));
    digest
      .update(f.path)
      .update(Buffer.from([0]))
      .update(f.blobHash)
      .update(Buffer.from([0]))
      .update(size);
  }
  return digest.digest('hex');
}

// The SKILL.md of version `n` of a seeded skill.
export const versionBytes = (name, slug, n) => Buffer.from(`---\nname: ${slug}\ndescription: ${name} v${n}\n---\n# ${name}\n`);

// A skill with `versions` versions, each a one-file SKILL.md.
export async function seedSkill(api, workspaceId, { name, slug, tags = [], versions = 1 }) {
  const skill = await api.call('POST', `/v1/workspaces/${workspaceId}/skills`, { name, slug, description: `${name} description`, tags });
  const made = [];
  for (let n = 1; n <= versions; n += 1) {
    const bytes = versionBytes(name, slug, n);
    const hash = createHash('sha256').update(bytes).digest('hex');
    await api.call('PUT', `/v1/blobs/${hash}`, undefined, bytes);
    const files = [{ path: 'SKILL.md', blobHash: hash, size: bytes.length, mime: 'text/markdown', executable: false }];
    const contentHash = manifestHash(files);
    const manifest = { rootPath: slug, contentHash, totalSize: bytes.length, declaredIcon: null, files };
    made.push(
      await api.call('POST', `/v1/workspaces/${workspaceId}/skills/${skill.id}/versions`, {
        manifest,
        contentHash,
        baseVersionId: made.at(-1)?.id ?? null,
      }),
    );
  }
  return { skill, versions: made };
}
