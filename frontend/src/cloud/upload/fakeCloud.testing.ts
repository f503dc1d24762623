// An in-memory cloud service and desktop host behind fetch for the upload and install tests: it
// keeps skills, versions, blobs and installations, and answers the file-reading commands from a
// map of folders.

import { vi } from 'vitest';
import { argsOf, installHost } from '../../bridge/testHost';

export interface FakeSkill {
  id: string;
  workspaceId: string;
  name: string;
  slug: string;
  description: string;
  latestVersionId: string | null;
  lifecycleStatus: string;
  icon: string | null;
  cover: string | null;
  displayStyle: string;
  iconTone: number | null;
  tags: string[];
  sourceKey?: string | null;
}

export interface FakeVersion {
  id: string;
  skillId: string;
  versionNo: number;
  baseVersionId: string | null;
  contentHash: string;
  manifest: unknown;
  moderationStatus: string;
}

export interface FakeCall {
  method: string;
  path: string;
  json: unknown;
}

type Override = (call: FakeCall) => Response | null | undefined;

const answer = (value: unknown, status = 200) =>
  new Response(value === undefined ? null : JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
const failure = (status: number, code: string, message = code) => answer({ code, message }, status);

export function fakeCloud(files: Record<string, Record<string, string | Uint8Array>> = {}) {
  installHost();
  const state = {
    skills: [] as FakeSkill[],
    versions: [] as FakeVersion[],
    blobs: new Map<string, Uint8Array>(),
    installations: [] as { id: string; skillId: string; instanceId: string; localPath: string; acked?: string; failed?: boolean }[],
    uninstalls: [] as unknown[],
    reviewMode: 'approve' as 'approve' | 'hold',
    sessionsSupported: true,
  };
  const calls: FakeCall[] = [];
  const commands: { command: string; args: Record<string, unknown> }[] = [];
  const overrides: Override[] = [];
  const commandAnswers = new Map<string, (args: Record<string, unknown>) => unknown>();
  let counter = 0;
  const id = (prefix: string) => `${prefix}${++counter}`;

  const bytesOf = (root: string, relativePath: string): Uint8Array => {
    const content = files[root]?.[relativePath];
    if (content === undefined) throw new Error(`no file ${root}/${relativePath}`);
    return typeof content === 'string' ? new TextEncoder().encode(content) : content;
  };

  const route = (call: FakeCall, body: unknown): Response => {
    for (const override of overrides) {
      const replaced = override(call);
      if (replaced) return replaced;
    }
    const { method, path } = call;
    const json = (call.json ?? {}) as Record<string, unknown>;
    let m: RegExpMatchArray | null;
    if (method === 'POST' && path === '/v1/devices/register') return answer({});
    if (method === 'POST' && /^\/v1\/devices\/[^/]+\/agent-tools$/.test(path)) return answer({});
    if ((m = path.match(/^\/v1\/workspaces\/([^/]+)\/skills$/))) {
      const ws = decodeURIComponent(m[1]!);
      if (method === 'GET') return answer(state.skills.filter((s) => s.workspaceId === ws));
      if (state.skills.some((s) => s.workspaceId === ws && s.slug === json.slug)) return failure(409, 'SLUG_TAKEN');
      const skill: FakeSkill = {
        id: id('sk'),
        workspaceId: ws,
        name: String(json.name),
        slug: String(json.slug),
        description: String(json.description ?? ''),
        latestVersionId: null,
        lifecycleStatus: 'active',
        icon: (json.icon as string | null) ?? null,
        cover: (json.cover as string | null) ?? null,
        displayStyle: String(json.displayStyle ?? 'icon'),
        iconTone: (json.iconTone as number | null) ?? null,
        tags: (json.tags as string[]) ?? [],
      };
      state.skills.push(skill);
      return answer(skill, 201);
    }
    if ((m = path.match(/^\/v1\/workspaces\/([^/]+)\/skills\/([^/]+)$/))) {
      const skill = state.skills.find((s) => s.id === decodeURIComponent(m![2]!));
      if (!skill) return failure(404, 'NOT_FOUND');
      if (method === 'DELETE') {
        state.skills = state.skills.filter((s) => s !== skill);
        return answer(undefined, 204);
      }
      if (method === 'PATCH') Object.assign(skill, json);
      return answer(skill);
    }
    if ((m = path.match(/^\/v1\/workspaces\/([^/]+)\/skills\/([^/]+)\/versions$/))) {
      const skill = state.skills.find((s) => s.id === decodeURIComponent(m![2]!));
      if (!skill) return failure(404, 'NOT_FOUND');
      if (method === 'GET') return answer(state.versions.filter((v) => v.skillId === skill.id));
      const version: FakeVersion = {
        id: id('ver'),
        skillId: skill.id,
        versionNo: state.versions.filter((v) => v.skillId === skill.id).length + 1,
        baseVersionId: (json.baseVersionId as string | null) ?? null,
        contentHash: String(json.contentHash),
        manifest: json.manifest,
        moderationStatus: state.reviewMode === 'hold' ? 'pending' : 'approved',
      };
      state.versions.push(version);
      if (version.moderationStatus === 'approved') skill.latestVersionId = version.id;
      return answer(version, 201);
    }
    if ((m = path.match(/^\/v1\/workspaces\/([^/]+)\/skills\/([^/]+)\/installations$/))) {
      const installation = {
        id: id('inst'),
        skillId: decodeURIComponent(m[2]!),
        instanceId: String(json.instanceId),
        localPath: String(json.localPath),
      };
      state.installations.push(installation);
      return answer(installation, 201);
    }
    if ((m = path.match(/^\/v1\/workspaces\/([^/]+)\/skills\/([^/]+)\/installations\/uninstall$/))) {
      state.uninstalls.push(json);
      return answer(undefined, 204);
    }
    if ((m = path.match(/^\/v1\/installations\/([^/]+)\/(ack|fail)$/))) {
      const installation = state.installations.find((i) => i.id === m![1]);
      if (installation && m[2] === 'ack') installation.acked = String(json.versionId);
      if (installation && m[2] === 'fail') installation.failed = true;
      return answer(undefined, 204);
    }
    if (method === 'POST' && path === '/v1/upload-sessions') {
      if (!state.sessionsSupported) return failure(404, 'NOT_FOUND');
      const hashes = ((json.manifest as { hash: string }[]) ?? []).map((f) => f.hash);
      return answer({
        session_id: id('ups'),
        needs_upload: hashes.filter((h) => !state.blobs.has(h)),
        skipped: hashes.filter((h) => state.blobs.has(h)),
      });
    }
    if (path.startsWith('/v1/upload-sessions/')) return answer(undefined, 204);
    if ((m = path.match(/^\/v1\/blobs\/([0-9a-f]{64})/))) {
      if (method === 'PUT') {
        state.blobs.set(m[1]!, new Uint8Array(body as ArrayBuffer));
        return answer(undefined, 204);
      }
      const blob = state.blobs.get(m[1]!);
      return blob ? new Response(blob as Uint8Array<ArrayBuffer>, { status: 200 }) : failure(404, 'NOT_FOUND', 'blob missing');
    }
    return failure(500, 'UNROUTED', `${method} ${path}`);
  };

  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      const url = String(input);
      if (url.startsWith('ipc://')) {
        const command = decodeURIComponent(url.replace(/^ipc:\/\/localhost\//, ''));
        const args = argsOf(init.body, new Headers(init.headers).get('Content-Type')) ?? {};
        commands.push({ command, args });
        try {
          const custom = commandAnswers.get(command);
          if (custom) return answer(custom(args) ?? null);
          if (command === 'read_skill_file') return answer([...bytesOf(String(args.rootPath), String(args.relativePath))]);
          return answer(null);
        } catch (error) {
          return new Response(JSON.stringify(String((error as Error).message)), { status: 400 });
        }
      }
      const parsed = new URL(url);
      let body: unknown = init.body;
      if (body instanceof Uint8Array) body = body.slice().buffer;
      let parsedJson: unknown = undefined;
      if (typeof init.body === 'string') {
        try {
          parsedJson = JSON.parse(init.body);
        } catch {
          parsedJson = undefined;
        }
      }
      const call = { method: init.method ?? 'GET', path: parsed.pathname + parsed.search, json: parsedJson };
      calls.push(call);
      return route({ ...call, path: parsed.pathname }, body);
    }),
  );

  return {
    state,
    calls,
    commands,
    override: (fn: Override) => overrides.push(fn),
    onCommand: (command: string, fn: (args: Record<string, unknown>) => unknown) => commandAnswers.set(command, fn),
    failure,
    answer,
  };
}

export async function sha256(text: string | Uint8Array): Promise<string> {
  const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text;
  const digest = await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

// A manifest for a folder of the fake host, with real digests so that blob ids pass the client's check.
export async function manifestFor(root: string, folder: Record<string, string | Uint8Array>, contentHash?: string) {
  const entries = await Promise.all(
    Object.entries(folder).map(async ([path, content]) => {
      const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : content;
      return { path, blobHash: await sha256(bytes), size: bytes.length, mime: 'text/plain', executable: false };
    }),
  );
  return {
    rootPath: root,
    contentHash: contentHash ?? (await sha256(entries.map((e) => e.blobHash).join(''))),
    totalSize: entries.reduce((sum, e) => sum + e.size, 0),
    files: entries,
  };
}
