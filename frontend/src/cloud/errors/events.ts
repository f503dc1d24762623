// The page's memory of what went wrong: client error events (failures a page showed the user) and
// failed cloud requests. Both are kept in memory for the report dialog and, while the user allows
// it, handed to the back end's diagnostics logs.

import { isDesktop, isSensitiveText, recordClientEvent, recordHttpEvent } from '../../bridge';
import { platformWord, type PlatformWord } from '../../platform/platformWord';
import { useSettingsStore } from '../../stores';

export const APP_VERSION = '0.7.4';
const MAX_CLIENT_EVENTS = 50;
const MAX_REQUEST_EVENTS = 20;

export type ErrorCategory = 'server' | 'user' | 'network' | 'local-io' | 'bug';
export type RequestOutcome = 'http_error' | 'aborted' | 'timeout' | 'network_error';

export interface ClientErrorEvent {
  eventId: string;
  occurredAt: string;
  appVersion: string;
  platform: PlatformWord;
  locale: string;
  osVersion: string;
  code: string;
  category: ErrorCategory;
  stage?: string;
  flow?: string;
  requestId?: string;
  httpStatus?: number;
  serverCode?: string;
  message: string;
  stackHash?: string;
  fingerprint: string;
  context: Record<string, string>;
}

export interface ClientErrorOptions {
  flow?: string;
  stage?: string;
  code?: string;
  httpStatus?: number;
  requestId?: string;
  serverCode?: string;
  message?: string;
  context?: Record<string, unknown>;
}

export interface RequestOutcomeReport {
  requestId: string;
  method: string;
  path: string;
  status?: number;
  serverCode?: string;
  durationMs: number;
  outcome: RequestOutcome;
}

export interface RequestEvent {
  at: string;
  requestId: string;
  method: string;
  path: string;
  status?: number;
  serverCode?: string;
  durationMs: number;
  outcome: RequestOutcome;
}

const clientEvents: ClientErrorEvent[] = [];
const clientEventsById = new Map<string, ClientErrorEvent>();
const requestEvents: RequestEvent[] = [];
const submittedReports = new Map<string, string>();

function randomHex(): string {
  return Math.floor(Math.random() * 16).toString(16);
}

export function randomEventId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (c) => (c === 'x' ? randomHex() : '89ab'[Math.floor(Math.random() * 4)]!));
}

export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  if (typeof error === 'string') return error;
  return error === null || error === undefined ? '' : String(error);
}

export function errorCode(error: unknown): string | undefined {
  if (typeof error === 'object' && error !== null) {
    const code = (error as { code?: unknown }).code;
    if (typeof code === 'string') return code;
  }
  return /^([a-z][a-z0-9_.-]*):/i.exec(errorText(error))?.[1];
}

const NETWORK_PATTERN =
  /failed to fetch|load failed|networkerror|fetch is aborted|\boperation\s+(?:was|is)\s+aborted|signal is aborted|user aborted a request|request was aborted|连接服务器超时|timeout|timed out|超时/i;

export function classifyFailure(code: string | undefined, error: unknown, httpStatus: number | undefined): ErrorCategory {
  if (httpStatus !== undefined) {
    if (httpStatus >= 500) return 'server';
    if (httpStatus >= 400 && httpStatus <= 499) return 'user';
  }
  const isAbortError = typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
  if (isAbortError || NETWORK_PATTERN.test(errorText(error))) return 'network';
  if (code !== undefined && /^(?:dir-missing|not-a-dir|link-broken|dir-unreadable|manifest[-.])/.test(code)) return 'local-io';
  return 'bug';
}

export function stackHash(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

function cleanMessage(message: string): string {
  if (message === '') return '';
  return isSensitiveText(message) ? '[redacted]' : message.slice(0, 500);
}

function cleanContext(context: Record<string, unknown> | undefined): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(context ?? {})) {
    if (value === null || value === undefined) continue;
    const text = String(value);
    out[key.slice(0, 40)] = isSensitiveText(text) ? '[redacted]' : text.slice(0, 120);
  }
  return out;
}

export function pathTemplate(path: string): string {
  const query = path.indexOf('?');
  const segments = (query === -1 ? path : path.slice(0, query)).split('/');
  for (let i = 0; i + 2 < segments.length; i += 1) {
    if ((segments[i] === 'install' || segments[i] === 'use') && segments[i + 1] === 'v1') segments[i + 2] = '<token>';
  }
  for (let i = 0; i + 2 < segments.length; i += 1) {
    if (segments[i] === 'v1' && segments[i + 1] === 'install-prompts') segments[i + 2] = '<token>';
  }
  return segments.join('/').slice(0, 300);
}

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

function shouldSend(): boolean {
  return useSettingsStore.getState().errorReportingEnabled && isDesktop();
}

function send(command: () => Promise<unknown>): void {
  if (!shouldSend()) return;
  try {
    command().catch(() => undefined);
  } catch {
    /* recording never throws */
  }
}

export function recordClientError(error: unknown, options: ClientErrorOptions = {}): ClientErrorEvent {
  const platform = platformWord();
  const code = options.code ?? errorCode(error) ?? 'unknown';
  const ownStatus = typeof error === 'object' && error !== null ? (error as { status?: unknown }).status : undefined;
  const httpStatus = options.httpStatus ?? (typeof ownStatus === 'number' ? ownStatus : undefined);
  const ownRequestId = typeof error === 'object' && error !== null ? (error as { requestId?: unknown }).requestId : undefined;
  const requestId = options.requestId ?? (typeof ownRequestId === 'string' ? ownRequestId : undefined);
  const category = classifyFailure(code, error, httpStatus);
  const stack = error instanceof Error && typeof error.stack === 'string' ? error.stack : undefined;
  const event: ClientErrorEvent = {
    eventId: randomEventId(),
    occurredAt: new Date().toISOString(),
    appVersion: APP_VERSION,
    platform,
    locale: useSettingsStore.getState().locale,
    osVersion: userAgent().slice(0, 200),
    code,
    category,
    stage: options.stage,
    flow: options.flow,
    requestId,
    httpStatus,
    serverCode: options.serverCode,
    message: cleanMessage(options.message ?? errorText(error)),
    stackHash: stack !== undefined ? stackHash(stack.slice(0, 4000)) : undefined,
    fingerprint: [code, category, httpStatus === undefined ? '' : String(httpStatus), platform].join('|'),
    context: cleanContext(options.context),
  };
  clientEvents.unshift(event);
  while (clientEvents.length > MAX_CLIENT_EVENTS) {
    const dropped = clientEvents.pop();
    if (dropped) clientEventsById.delete(dropped.eventId);
  }
  clientEventsById.set(event.eventId, event);
  send(() => recordClientEvent({ event }));
  return event;
}

export function recordRequestEvent(report: RequestOutcomeReport): void {
  try {
    if (requestEvents.some((event) => event.requestId === report.requestId)) return;
    const event: RequestEvent = {
      at: new Date().toISOString(),
      requestId: report.requestId,
      method: report.method.toUpperCase().slice(0, 16),
      path: pathTemplate(report.path),
      status: report.status,
      serverCode: typeof report.serverCode === 'string' && report.serverCode !== '' ? report.serverCode.slice(0, 120) : undefined,
      durationMs: Math.max(0, Math.round(report.durationMs)),
      outcome: report.outcome,
    };
    requestEvents.unshift(event);
    if (requestEvents.length > MAX_REQUEST_EVENTS) requestEvents.length = MAX_REQUEST_EVENTS;
    send(() => recordHttpEvent({ event }));
  } catch {
    /* recording never throws */
  }
}

export const findClientEvent = (eventId: string): ClientErrorEvent | undefined => clientEventsById.get(eventId);
export const recentRequestEvents = (count: number): RequestEvent[] => requestEvents.slice(0, count);
export const newestClientEvent = (): ClientErrorEvent | undefined => clientEvents[0];
export const submittedReportId = (eventId: string): string | undefined => submittedReports.get(eventId);
export const rememberSubmittedReport = (eventId: string, reportId: string): void => void submittedReports.set(eventId, reportId);

export function diagnosticsSummaryText(): string {
  const lines = [`Quillmere v${APP_VERSION}`, `platform: ${platformWord()}`, `locale: ${useSettingsStore.getState().locale}`];
  const newest = newestClientEvent();
  if (newest) lines.push(`last error: ${newest.code} @ ${newest.occurredAt}`, `requestId: ${newest.requestId ?? '-'}`);
  else lines.push('last error: none');
  return lines.join('\n');
}

export function resetErrorMemoryForTests(): void {
  clientEvents.length = 0;
  clientEventsById.clear();
  requestEvents.length = 0;
  submittedReports.clear();
}
