// Every call to the cloud service goes through here: headers, a fresh access token, one replay
// after a refreshed sign-in, error answers turned into error objects whose message is already in
// the user's language, and a report of each failed request to the diagnostics log.

import { loadRefreshToken } from '../../bridge';
import { currentLocale } from '../../i18n';
import { recordRequestEvent, type RequestOutcome } from '../errors/events';
import { localizeErrorCode } from './errorText';
import { serviceOrigins } from './origin';
import { ApiServerList } from './serverList';
import {
  clearTokens,
  currentRefreshToken,
  forgetRefreshToken,
  hasAnyToken,
  sessionHooks,
  setKnownRefreshToken,
  takeSessionTokens,
  tokens,
  type Session,
} from './tokens';

export const NO_REFRESH_TOKEN_TEXT = 'No refresh token available';
export const UPGRADE_FEATURES = ['team_members', 'team_create', 'space_bytes', 'devices', 'creator_seats', 'creator_space'] as const;
export type UpgradeFeature = (typeof UPGRADE_FEATURES)[number];

export interface CloudRequestInit {
  method?: string;
  headers?: HeadersInit;
  body?: BodyInit | null;
  signal?: AbortSignal | null;
  cache?: RequestCache;
}

export interface CloudRequestOptions {
  timeoutMs?: number;
  autoRefresh?: boolean;
  isRetry?: boolean;
}

interface RequestRecord {
  requestId: string;
  method: string;
  path: string;
  startedAt: number;
}

export class CloudApiError extends Error {
  readonly status: number;
  readonly code: string | undefined;
  readonly requestId: string | undefined;
  readonly labels: string[] | undefined;
  readonly files: string[] | undefined;
  readonly riskLevel: unknown;
  readonly count: unknown;
  readonly limit: unknown;
  readonly total: unknown;

  constructor(message: string, fields: { status: number; code?: string; requestId?: string; body: Record<string, unknown> }) {
    super(message);
    this.name = 'CloudApiError';
    this.status = fields.status;
    this.code = fields.code;
    this.requestId = fields.requestId;
    const body = fields.body;
    this.labels = stringList(body.labels);
    this.files = stringList(body.files);
    this.riskLevel = body.riskLevel;
    this.count = body.count;
    this.limit = body.limit;
    this.total = body.total;
  }
}

export class UpgradeRequiredApiError extends Error {
  readonly code = 'upgrade_required';
  readonly status = 402;
  readonly feature: UpgradeFeature;
  readonly usage: number;
  readonly limit: number;
  readonly workspaceId: string | undefined;
  readonly requestId: string | undefined;

  constructor(feature: UpgradeFeature, usage: number, limit: number, workspaceId: string | undefined, requestId: string | undefined) {
    super(`额度不足，需开通套餐 (${feature}: ${usage}/${limit})`);
    this.name = 'UpgradeRequiredApiError';
    this.feature = feature;
    this.usage = usage;
    this.limit = limit;
    this.workspaceId = workspaceId;
    this.requestId = requestId;
  }
}

export function isUpgradeRequiredError(error: unknown): error is UpgradeRequiredApiError {
  return error instanceof UpgradeRequiredApiError;
}

function stringList(value: unknown): string[] | undefined {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : undefined;
}

const records = new WeakMap<Response, RequestRecord>();
let servers: ApiServerList | null = null;

function serverList(): ApiServerList {
  servers ??= new ApiServerList(serviceOrigins());
  return servers;
}

export function requestRecordOf(response: Response): RequestRecord | undefined {
  return records.get(response);
}

export function makeRequestId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  let suffix = '';
  for (let i = 0; i < 8; i += 1) suffix += Math.floor(Math.random() * 36).toString(36);
  return `${Date.now().toString(36)}-${suffix}`;
}

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : String(error);
}

function isAbortFailure(error: unknown): boolean {
  if (typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError') return true;
  return failureText(error) === 'aborted';
}

function sendOutcome(error: unknown, signal: AbortSignal | null | undefined): RequestOutcome {
  if (signal?.aborted || isAbortFailure(error)) return 'aborted';
  return /超时|timed out|timeout/i.test(failureText(error)) ? 'timeout' : 'network_error';
}

// ---------------------------------------------------------------------------
// Refresh

// A refresh that was answered with an error status ends the session; one that got no answer at
// all (offline, time-out) leaves the session and the kept token alone so the next request can try
// again. This class marks the first kind.
class RefreshRejected extends Error {
  readonly cause: unknown;
  constructor(cause: unknown) {
    super(failureText(cause));
    this.name = 'RefreshRejected';
    this.cause = cause;
  }
}

let refreshing: Promise<Session> | null = null;

async function postRefresh(refreshToken: string): Promise<Session> {
  try {
    return await cloudJson<Session>('/v1/auth/refresh', { method: 'POST', body: JSON.stringify({ refreshToken }) }, { autoRefresh: false });
  } catch (error) {
    if (error instanceof CloudApiError || error instanceof UpgradeRequiredApiError) throw new RefreshRejected(error);
    throw error;
  }
}

// Both windows refresh with the same kept token when they start. The service rotates it, so the
// window that comes second is refused while the first is still keeping the new token: the second
// waits this long for the kept token to change before it counts the refusal as the session's end.
const ROTATION_WAIT_MS = 4000;
const ROTATION_POLL_MS = 150;
let rotationWaitMs = ROTATION_WAIT_MS;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function keptTokenOtherThan(used: string): Promise<string | null> {
  const deadline = Date.now() + rotationWaitMs;
  for (;;) {
    const kept = await loadRefreshToken().catch(() => null);
    // No kept token at all: the session was ended elsewhere, there is nothing to wait for.
    if (!kept) return null;
    if (kept !== used) return kept;
    if (Date.now() >= deadline) return null;
    await pause(ROTATION_POLL_MS);
  }
}

async function runRefresh(): Promise<Session> {
  const token = await currentRefreshToken();
  if (!token) throw new RefreshRejected(new Error(NO_REFRESH_TOKEN_TEXT));
  let session: Session;
  try {
    session = await postRefresh(token);
  } catch (error) {
    if (!(error instanceof RefreshRejected)) throw error;
    // Another window may have rotated the token meanwhile: the kept one is then newer than ours.
    const kept = await keptTokenOtherThan(token);
    if (!kept) throw error;
    setKnownRefreshToken(kept);
    session = await postRefresh(kept);
  }
  takeSessionTokens(session);
  if (!('refreshToken' in session) || session.refreshToken === undefined) forgetRefreshToken();
  await sessionHooks().onRefreshed(session);
  return session;
}

export function refreshSession(): Promise<Session> {
  refreshing ??= runRefresh().finally(() => {
    refreshing = null;
  });
  return refreshing;
}

export function giveSessionUp(): void {
  const held = hasAnyToken();
  clearTokens();
  if (held) sessionHooks().onSignedOut();
}

function unwrapRefreshFailure(error: unknown): unknown {
  return error instanceof RefreshRejected ? error.cause : error;
}

// ---------------------------------------------------------------------------
// Sending

function buildHeaders(init: CloudRequestInit, requestId: string): Headers {
  const headers = new Headers();
  const body = init.body;
  const isBlobLike = (typeof Blob !== 'undefined' && body instanceof Blob) || (typeof FormData !== 'undefined' && body instanceof FormData);
  if (!isBlobLike) headers.set('Content-Type', 'application/json');
  if (tokens.accessToken) headers.set('Authorization', `Bearer ${tokens.accessToken}`);
  headers.set('X-Request-Id', requestId);
  new Headers(init.headers).forEach((value, name) => headers.set(name, value));
  return headers;
}

export async function cloudFetch(path: string, init: CloudRequestInit = {}, options: CloudRequestOptions = {}): Promise<Response> {
  const autoRefresh = options.autoRefresh !== false;
  if (autoRefresh && !options.isRetry && tokens.accessToken !== null && tokens.accessExpiresAt !== null && tokens.accessExpiresAt <= Date.now()) {
    try {
      await refreshSession();
    } catch (error) {
      if (error instanceof RefreshRejected) {
        giveSessionUp();
        throw error.cause;
      }
      throw error;
    }
  }

  const requestId = makeRequestId();
  const method = (init.method ?? 'GET').toUpperCase();
  const startedAt = Date.now();
  let response: Response;
  try {
    response = await serverList().fetch(
      path,
      { method, headers: buildHeaders(init, requestId), body: init.body ?? null, signal: init.signal ?? null, cache: init.cache },
      { timeoutMs: options.timeoutMs },
    );
  } catch (error) {
    recordRequestEvent({ requestId, method, path, durationMs: Date.now() - startedAt, outcome: sendOutcome(error, init.signal) });
    throw error;
  }
  records.set(response, { requestId, method, path, startedAt });

  if (response.status === 401 && !options.isRetry && autoRefresh) {
    const token = await currentRefreshToken();
    if (!token) {
      giveSessionUp();
      return response;
    }
    try {
      await refreshSession();
    } catch (error) {
      if (error instanceof RefreshRejected) {
        giveSessionUp();
        return response;
      }
      throw unwrapRefreshFailure(error);
    }
    await response.body?.cancel().catch(() => undefined);
    return cloudFetch(path, init, { ...options, isRetry: true });
  }
  return response;
}

// ---------------------------------------------------------------------------
// Reading answers

const WORKSPACE_PATH = /^\/v1\/workspaces\/[^/]+(?:\/[a-z-]+)?\/?$/;

function finiteNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const number = Number(value);
    return Number.isFinite(number) ? number : null;
  }
  return null;
}

function errorFromAnswer(response: Response, body: unknown, record: RequestRecord | undefined, path: string): Error {
  const fields: Record<string, unknown> = typeof body === 'object' && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  const code = typeof fields.code === 'string' ? fields.code : undefined;
  const requestId = record?.requestId;
  if (response.status === 402 && code === 'upgrade_required') {
    const feature = fields.feature;
    const usage = finiteNumber(fields.usage);
    const limit = finiteNumber(fields.limit);
    if (typeof feature === 'string' && (UPGRADE_FEATURES as readonly string[]).includes(feature) && usage !== null && limit !== null) {
      const workspaceId = typeof fields.workspace_id === 'string' ? fields.workspace_id : undefined;
      return new UpgradeRequiredApiError(feature as UpgradeFeature, usage, limit, workspaceId, requestId);
    }
  }
  const bare = path.split('?')[0] ?? path;
  const messageCode =
    response.status === 404 && (code === undefined || code === 'NOT_FOUND') && WORKSPACE_PATH.test(bare) ? 'WORKSPACE_NOT_VISIBLE' : code;
  const fallback = typeof fields.message === 'string' && fields.message !== '' ? fields.message : `API ${response.status}: ${response.statusText}`;
  const message = localizeErrorCode(currentLocale(), messageCode, fallback, {
    labels: stringList(fields.labels),
    files: stringList(fields.files),
    count: fields.count,
    limit: fields.limit,
    total: fields.total,
  });
  return new CloudApiError(message, { status: response.status, code, requestId, body: fields });
}

export interface CloudAnswer<T> {
  status: number;
  data: T;
}

export async function cloudRequest<T = unknown>(
  path: string,
  init: CloudRequestInit = {},
  options: CloudRequestOptions = {},
): Promise<CloudAnswer<T>> {
  const response = await cloudFetch(path, init, options);
  const record = records.get(response);
  if (response.ok) {
    if (response.status === 204) return { status: 204, data: undefined as T };
    const text = await response.text();
    return { status: response.status, data: (text === '' ? undefined : JSON.parse(text)) as T };
  }
  let body: unknown;
  try {
    body = JSON.parse(await response.text());
  } catch {
    body = undefined;
  }
  const serverCode =
    typeof body === 'object' && body !== null && typeof (body as { code?: unknown }).code === 'string' ? (body as { code: string }).code : undefined;
  recordRequestEvent({
    requestId: record?.requestId ?? '',
    method: record?.method ?? (init.method ?? 'GET').toUpperCase(),
    path,
    status: response.status,
    serverCode,
    durationMs: Date.now() - (record?.startedAt ?? Date.now()),
    outcome: 'http_error',
  });
  throw errorFromAnswer(response, body, record, path);
}

export async function cloudJson<T = unknown>(path: string, init: CloudRequestInit = {}, options: CloudRequestOptions = {}): Promise<T> {
  return (await cloudRequest<T>(path, init, options)).data;
}

export function resetCloudClientForTests(): void {
  servers = null;
  refreshing = null;
  rotationWaitMs = ROTATION_WAIT_MS;
}

export function setRotationWaitForTests(ms: number): void {
  rotationWaitMs = ms;
}
