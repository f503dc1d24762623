// One small function per call of the cloud service. JSON calls go through `cloudJson`; the calls
// that read bytes use `cloudFetch` and check the status themselves (those failures are not
// reported as request events: the caller decides what they mean).

import { getRuntimeConfig } from './runtimeConfig';
import { cloudFetch, cloudJson, cloudRequest, type CloudRequestInit, type CloudRequestOptions } from './request';
import {
  asNumber,
  asRecord,
  asText,
  asTextList,
  asTextOrNull,
  mapList,
  toCatalogEntry,
  toInstallation,
  toInvitation,
  toMember,
  toSession,
  toSkill,
  toSyncIndexEntry,
  toUser,
  toVersion,
  toWorkspace,
  type CatalogEntry,
  type CloudInstallation,
  type CloudInvitation,
  type CloudManifest,
  type CloudMember,
  type CloudSkill,
  type CloudVersion,
  type CloudWorkspace,
  type ImportSourceReference,
  type Session,
  type SessionUser,
  type SyncIndexEntry,
  type WorkspaceRole,
} from './records';

export const CLIENT_VERSION = '0.7.4';
export const BLOB_UPLOAD_DISABLED_TEXT = 'BLOB_UPLOAD_DISABLED: 技能上传已临时暂停，请稍后重试';

const seg = (id: string) => encodeURIComponent(id);
const json = (body: unknown): CloudRequestInit['body'] => JSON.stringify(body);
const post = (body?: unknown): CloudRequestInit => (body === undefined ? { method: 'POST' } : { method: 'POST', body: json(body) });
const patch = (body: unknown): CloudRequestInit => ({ method: 'PATCH', body: json(body) });
const del: CloudRequestInit = { method: 'DELETE' };
const slow = (): CloudRequestOptions => ({ timeoutMs: getRuntimeConfig().slowRequestTimeoutMs });
const ws = (workspaceId: string) => `/v1/workspaces/${seg(workspaceId)}`;
const skillPath = (workspaceId: string, skillId: string) => `${ws(workspaceId)}/skills/${seg(skillId)}`;

async function answerMessage(response: Response): Promise<string | null> {
  try {
    const body = asRecord(JSON.parse(await response.text()));
    return typeof body.message === 'string' && body.message !== '' ? body.message : null;
  } catch {
    return null;
  }
}

// Reads the bytes of a raw call; a failed status fails with the service's message or the text.
async function bytesOf(response: Response, failurePrefix: string, useMessage = true): Promise<Uint8Array> {
  if (!response.ok) {
    const message = useMessage ? await answerMessage(response) : null;
    throw new Error(message ?? `${failurePrefix} (${response.status})`);
  }
  return new Uint8Array(await response.arrayBuffer());
}

// ---------------------------------------------------------------------------
// Service content

export async function getSystemPhase(signal?: AbortSignal): Promise<unknown> {
  return cloudJson('/v1/system/phase', { signal }, { timeoutMs: 10000 });
}

export interface SystemAsset {
  id: string;
  key: string;
  blobRef: string;
}

export async function listSystemAssets(type: string): Promise<SystemAsset[]> {
  const answer = await cloudJson(`/v1/system-assets?type=${encodeURIComponent(type)}`);
  return mapList(answer, (item) => {
    const raw = asRecord(item);
    return { id: asText(raw.id), key: asText(raw.key), blobRef: asText(raw.blobRef) };
  });
}

export async function getSystemAssetContent(id: string): Promise<Uint8Array> {
  return bytesOf(await cloudFetch(`/v1/system-assets/${seg(id)}/content`), '系统资源加载失败', false);
}

// ---------------------------------------------------------------------------
// Sign-in and profile

export type VerificationChannel = 'phone' | 'email';

export async function requestVerificationCode(channel: VerificationChannel, target: string) {
  const raw = asRecord(await cloudJson('/v1/auth/verification-code', post({ channel, target })));
  return {
    retryAfterSeconds: typeof raw.retryAfterSeconds === 'number' ? raw.retryAfterSeconds : 0,
    developmentCode: typeof raw.developmentCode === 'string' ? raw.developmentCode : null,
  };
}

export async function createVerificationSession(channel: VerificationChannel, target: string, code: string): Promise<Session> {
  return toSession(await cloudJson('/v1/auth/verification-session', post({ channel, target, code })));
}

export interface GithubDeviceFlow {
  deviceCode: string;
  userCode: string;
  verificationUri: string;
  expiresIn: number;
  interval: number;
}

export async function startGithubDeviceFlow(): Promise<GithubDeviceFlow> {
  const raw = asRecord(await cloudJson('/v1/auth/github/device', post()));
  return {
    deviceCode: asText(raw.deviceCode),
    userCode: asText(raw.userCode),
    verificationUri: asText(raw.verificationUri),
    expiresIn: asNumber(raw.expiresIn),
    interval: asNumber(raw.interval),
  };
}

export async function pollGithubDeviceSession(deviceCode: string) {
  const raw = asRecord(await cloudJson('/v1/auth/github/device/session', post({ deviceCode })));
  return {
    status: asText(raw.status),
    session: raw.session ? toSession(raw.session) : null,
    retryAfterSeconds: typeof raw.retryAfterSeconds === 'number' ? raw.retryAfterSeconds : null,
  };
}

export async function revokeRefreshToken(refreshToken: string): Promise<void> {
  await cloudJson('/v1/auth/revoke', post({ refreshToken }), { autoRefresh: false });
}

export async function updateUsernameRequest(username: string): Promise<SessionUser> {
  return toUser(await cloudJson('/v1/auth/me/username', patch({ username })));
}

export async function updateAvatarRequest(avatarUrl: string): Promise<SessionUser> {
  return toUser(await cloudJson('/v1/auth/me/avatar', patch({ avatarUrl })));
}

export async function getUserAvatar(userId: string): Promise<Uint8Array> {
  return bytesOf(await cloudFetch(`/v1/users/${seg(userId)}/avatar`), '头像加载失败');
}

// A workspace's avatar address is a path of this service; anything else is not fetched.
export async function getWorkspaceAvatar(avatarUrl: string): Promise<Uint8Array> {
  if (!avatarUrl.startsWith('/v1/')) throw new Error('头像加载失败 (0)');
  return bytesOf(await cloudFetch(avatarUrl), '头像加载失败');
}

// ---------------------------------------------------------------------------
// Devices

export async function registerDevice(body: { deviceId: string; name: string; os: string; clientVersion: string }): Promise<void> {
  await cloudJson('/v1/devices/register', post(body));
}

export async function sendHeartbeat(deviceId: string): Promise<void> {
  await cloudJson(`/v1/devices/${seg(deviceId)}/heartbeat`, { method: 'POST', headers: { 'X-Client-Version': CLIENT_VERSION } });
}

export interface AgentToolReport {
  instanceId: string;
  toolType: string;
  version: string | null;
  adapter: string;
  configDir: string | null;
  skillDirs: string[];
}

export async function reportAgentTool(deviceId: string, report: AgentToolReport): Promise<void> {
  await cloudJson(`/v1/devices/${seg(deviceId)}/agent-tools`, post(report));
}

// ---------------------------------------------------------------------------
// Workspaces and members

export async function listWorkspaces(): Promise<CloudWorkspace[]> {
  return mapList(await cloudJson('/v1/workspaces'), toWorkspace);
}

export async function getTeamQuota() {
  const raw = asRecord(await cloudJson('/v1/workspaces/team-quota'));
  return { maxFreeCreations: asNumber(raw.maxFreeCreations), ownedTeams: asNumber(raw.ownedTeams) };
}

export interface WorkspaceCreation {
  name: string;
  workspaceType: 'team' | 'creator';
  description?: string;
  avatarBlobHash?: string;
}

export async function createWorkspace(body: WorkspaceCreation): Promise<CloudWorkspace> {
  return toWorkspace(await cloudJson('/v1/workspaces', post(body)));
}

export async function updateWorkspace(
  workspaceId: string,
  body: { name: string; description: string; avatarBlobHash?: string },
): Promise<CloudWorkspace> {
  return toWorkspace(await cloudJson(ws(workspaceId), patch(body)));
}

export async function deleteWorkspace(workspaceId: string): Promise<void> {
  await cloudJson(ws(workspaceId), del);
}

export async function getWorkspaceSubscription(workspaceId: string) {
  const raw = asRecord(await cloudJson(`${ws(workspaceId)}/subscription`));
  const usage = asRecord(raw.usage);
  return {
    usage: { maxMembers: asNumber(usage.maxMembers), spaceBytes: asNumber(usage.spaceBytes), maxSpaceBytes: asNumber(usage.maxSpaceBytes) },
    source: asTextOrNull(raw.source),
  };
}

export async function listMembers(workspaceId: string): Promise<CloudMember[]> {
  return mapList(await cloudJson(`${ws(workspaceId)}/members`), toMember);
}

export async function updateMemberRole(workspaceId: string, userId: string, role: WorkspaceRole): Promise<void> {
  await cloudJson(`${ws(workspaceId)}/members/${seg(userId)}`, patch({ role }));
}

export async function removeMember(workspaceId: string, userId: string): Promise<void> {
  await cloudJson(`${ws(workspaceId)}/members/${seg(userId)}`, del);
}

export async function transferOwnership(workspaceId: string, userId: string): Promise<void> {
  await cloudJson(`${ws(workspaceId)}/transfer-ownership`, post({ userId }));
}

export async function leaveWorkspace(workspaceId: string): Promise<void> {
  await cloudJson(`${ws(workspaceId)}/leave`, post());
}

export async function getInviteLink(workspaceId: string): Promise<CloudInvitation | null> {
  const answer = await cloudJson(`${ws(workspaceId)}/invite-link`);
  return answer ? toInvitation(answer) : null;
}

export async function createInviteCode(workspaceId: string, role: WorkspaceRole): Promise<CloudInvitation> {
  return toInvitation(await cloudJson(`${ws(workspaceId)}/invite-code`, post({ role })));
}

export async function revokeInviteLink(workspaceId: string, invitationId: string): Promise<void> {
  await cloudJson(`${ws(workspaceId)}/invite-link/${seg(invitationId)}`, del);
}

export async function joinByInviteCode(code: string): Promise<{ workspace: CloudWorkspace; joined: boolean }> {
  const raw = asRecord(await cloudJson('/v1/invite-code/join', post({ code })));
  return { workspace: toWorkspace(raw.workspace), joined: raw.joined === true };
}

// ---------------------------------------------------------------------------
// Skills, versions and installations

export async function listWorkspaceSkills(workspaceId: string): Promise<CloudSkill[]> {
  return mapList(await cloudJson(`${ws(workspaceId)}/skills`), toSkill);
}

export async function getSkillCatalog(workspaceId: string): Promise<CatalogEntry[]> {
  return mapList(await cloudJson(`${ws(workspaceId)}/skill-catalog`), toCatalogEntry);
}

export async function getSyncIndex(workspaceId: string): Promise<SyncIndexEntry[]> {
  return mapList(await cloudJson(`${ws(workspaceId)}/skills/sync-index`), toSyncIndexEntry);
}

export interface SkillCreation {
  name: string;
  slug: string;
  description: string;
  icon: string | null;
  cover: string | null;
  displayStyle: string;
  iconTone: number | null;
  tags: string[];
  source: ImportSourceReference | null;
}

export async function createSkill(workspaceId: string, body: SkillCreation): Promise<CloudSkill> {
  return toSkill(await cloudJson(`${ws(workspaceId)}/skills`, post({ ...body, visibility: 'private' }), slow()));
}

export type SkillPatch = Partial<Pick<CloudSkill, 'name' | 'description' | 'tags' | 'icon' | 'cover' | 'displayStyle' | 'iconTone'>>;

export async function updateSkill(workspaceId: string, skillId: string, body: SkillPatch): Promise<CloudSkill> {
  return toSkill(await cloudJson(skillPath(workspaceId, skillId), patch(body), slow()));
}

export async function deleteSkill(workspaceId: string, skillId: string): Promise<void> {
  await cloudJson(skillPath(workspaceId, skillId), del);
}

export async function getSkillIcon(workspaceId: string, skillId: string): Promise<Uint8Array> {
  return bytesOf(await cloudFetch(`${skillPath(workspaceId, skillId)}/icon`, { cache: 'no-store' }), '技能图标加载失败');
}

export async function getSkillCover(workspaceId: string, skillId: string): Promise<Uint8Array> {
  return bytesOf(await cloudFetch(`${skillPath(workspaceId, skillId)}/cover`, { cache: 'no-store' }), '技能封面加载失败');
}

export async function listSkillVersions(workspaceId: string, skillId: string): Promise<CloudVersion[]> {
  return mapList(await cloudJson(`${skillPath(workspaceId, skillId)}/versions`), toVersion);
}

export interface VersionCreation {
  baseVersionId: string | null;
  contentHash: string;
  manifest: CloudManifest;
  deviceId: string;
  versionNo: number | string;
  releaseNotes: string | null;
  source: ImportSourceReference | null;
}

export async function createSkillVersion(workspaceId: string, skillId: string, body: VersionCreation): Promise<CloudVersion> {
  return toVersion(await cloudJson(`${skillPath(workspaceId, skillId)}/versions`, post(body), slow()));
}

export async function getVersionReview(workspaceId: string, skillId: string, versionId: string) {
  const raw = asRecord(await cloudJson(`${skillPath(workspaceId, skillId)}/versions/${seg(versionId)}/review`));
  return {
    status: asText(raw.status),
    labels: asTextList(raw.labels),
    retryAfterSeconds: typeof raw.retryAfterSeconds === 'number' ? raw.retryAfterSeconds : null,
  };
}

export type PublishResult =
  { kind: 'pending'; skillId: string; versionId: string; retryAfterSeconds: number | null } | { kind: 'published'; skill: CloudSkill };

export async function publishFromPersonal(workspaceId: string, body: { sourceSkillId: string; overwrite: boolean }): Promise<PublishResult> {
  const answer = await cloudRequest(
    `${ws(workspaceId)}/skills/publish-from-personal`,
    { method: 'POST', body: json(body), headers: { 'x-orvane-review': '1' } },
    { timeoutMs: getRuntimeConfig().publishRequestTimeoutMs },
  );
  if (answer.status === 202) {
    const raw = asRecord(answer.data);
    return {
      kind: 'pending',
      skillId: asText(raw.skillId),
      versionId: asText(raw.versionId),
      retryAfterSeconds: typeof raw.retryAfterSeconds === 'number' ? raw.retryAfterSeconds : null,
    };
  }
  return { kind: 'published', skill: toSkill(answer.data) };
}

export interface InstallationPlace {
  deviceId: string;
  instanceId: string;
  localPath: string;
}

export async function recordInstallation(workspaceId: string, skillId: string, place: InstallationPlace): Promise<CloudInstallation> {
  return toInstallation(await cloudJson(`${skillPath(workspaceId, skillId)}/installations`, post(place)));
}

export async function recordUninstall(workspaceId: string, skillId: string, place: InstallationPlace): Promise<void> {
  await cloudJson(`${skillPath(workspaceId, skillId)}/installations/uninstall`, post(place));
}

export async function ackInstallation(installationId: string, body: { versionId: string; contentHash: string }): Promise<void> {
  await cloudJson(`/v1/installations/${seg(installationId)}/ack`, post(body));
}

export async function failInstallation(installationId: string): Promise<void> {
  await cloudJson(`/v1/installations/${seg(installationId)}/fail`, post({ errorCode: 'CLIENT_ACK_FAILED' }));
}

// ---------------------------------------------------------------------------
// Blobs and upload sessions

const BLOB_ID = /^[0-9a-f]{64}$/;

export async function sha256Hex(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes);
  return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export async function uploadBlob(
  hash: string,
  bytes: Uint8Array<ArrayBuffer>,
  options: { sessionId?: string; signal?: AbortSignal } = {},
): Promise<void> {
  if (getRuntimeConfig().blobUploadDisabled) throw new Error(BLOB_UPLOAD_DISABLED_TEXT);
  if (!BLOB_ID.test(hash)) throw new Error(`invalid blob id: ${hash.slice(0, 80)}`);
  const query = options.sessionId ? `?session_id=${encodeURIComponent(options.sessionId)}` : '';
  await cloudJson(`/v1/blobs/${hash}${query}`, {
    method: 'PUT',
    body: bytes,
    headers: { 'Content-Type': 'application/octet-stream' },
    signal: options.signal,
  });
}

// Uploads an image and gives its hash, which is also its blob reference.
export async function uploadImageBlob(bytes: Uint8Array<ArrayBuffer>): Promise<string> {
  if (getRuntimeConfig().blobUploadDisabled) throw new Error(BLOB_UPLOAD_DISABLED_TEXT);
  const hash = await sha256Hex(bytes);
  await uploadBlob(hash, bytes);
  return hash;
}

export async function downloadBlob(hash: string, signal?: AbortSignal): Promise<Uint8Array> {
  if (!BLOB_ID.test(hash)) throw new Error(`invalid blob id: ${hash.slice(0, 80)}`);
  return bytesOf(await cloudFetch(`/v1/blobs/${hash}`, { signal }), 'Blob 下载失败');
}

export async function createUploadSession(
  workspaceId: string,
  manifest: { contentHash: string; files: { hash: string; size: number; path: string }[] },
) {
  const raw = asRecord(
    await cloudJson('/v1/upload-sessions', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: json({ workspace_id: workspaceId, manifest: manifest.files, idempotency_key: `${workspaceId}:${manifest.contentHash}` }),
    }),
  );
  return { sessionId: asText(raw.session_id), needsUpload: asTextList(raw.needs_upload), skipped: asTextList(raw.skipped) };
}

export async function completeUploadSession(sessionId: string): Promise<void> {
  await cloudJson(`/v1/upload-sessions/${seg(sessionId)}/complete`, post());
}

export async function deleteUploadSession(sessionId: string): Promise<void> {
  await cloudJson(`/v1/upload-sessions/${seg(sessionId)}`, del);
}

// ---------------------------------------------------------------------------
// Conflicts, import, sharing and reports

export interface CloudConflict {
  id: string;
  status: string;
  skillId: string;
  localHash: string;
  remoteHash: string;
}

export async function listConflicts(): Promise<CloudConflict[]> {
  return mapList(await cloudJson('/v1/conflicts'), (item) => {
    const raw = asRecord(item);
    return {
      id: asText(raw.id),
      status: asText(raw.status),
      skillId: asText(raw.skillId),
      localHash: asText(raw.localHash),
      remoteHash: asText(raw.remoteHash),
    };
  });
}

export async function resolveConflict(conflictId: string, resolution: 'keep_local' | 'keep_remote'): Promise<void> {
  await cloudJson(`/v1/conflicts/${seg(conflictId)}/resolve`, post({ resolution }));
}

export interface RecognizedCandidate {
  name: string;
  installCommand: string | null;
  sourceUrl: string | null;
  evidence: string | null;
}

export interface ScreenshotRecognition {
  candidates: RecognizedCandidate[];
  warnings: string[];
}

export async function recognizeScreenshots(images: readonly File[] | readonly Blob[], signal?: AbortSignal): Promise<ScreenshotRecognition> {
  const form = new FormData();
  for (const image of images) {
    const name = image instanceof File && image.name !== '' ? image.name : 'screenshot.webp';
    form.append('images', image, name);
  }
  const raw = asRecord(await cloudJson('/v1/skill-import/recognize', { method: 'POST', body: form, signal }, { timeoutMs: 60000 }));
  const candidates = mapList(raw.candidates, (item) => {
    const c = asRecord(item);
    return {
      name: asText(c.name),
      installCommand: asTextOrNull(c.installCommand),
      sourceUrl: asTextOrNull(c.sourceUrl),
      evidence: asTextOrNull(c.evidence),
    };
  });
  const warnings = Array.isArray(raw.warnings) ? raw.warnings.filter((w): w is string => typeof w === 'string' && w.trim() !== '') : [];
  return { candidates, warnings };
}

export async function createInstallPrompt(body: { workspaceId: string; skillId: string; versionId: string }): Promise<string> {
  return asText(asRecord(await cloudJson('/v1/install-prompts', post(body), slow())).installUrl);
}

export async function createSkillTrial(body: { workspaceId: string; skillIds: string[] }): Promise<string> {
  return asText(asRecord(await cloudJson('/v1/skill-trials', post(body), slow())).useUrl);
}

export async function sendTelemetry(
  endpoint: '/v1/telemetry/error-prompts' | '/v1/telemetry/feature-usage',
  events: readonly unknown[],
): Promise<void> {
  await cloudJson(endpoint, { method: 'POST', body: json({ events }), headers: { 'x-client-version': CLIENT_VERSION } }, { autoRefresh: false });
}

export async function sendClientErrorReport(report: unknown): Promise<string | null> {
  const raw = asRecord(await cloudJson('/v1/client-error-reports', post(report), { autoRefresh: false }));
  return asTextOrNull(raw.reportId);
}
