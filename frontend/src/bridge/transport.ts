// The one channel to the desktop host: every application and plugin command
// is a POST to the host's `ipc:` scheme. The host answers 2xx with the
// result's JSON text, or another status with the error text as a plain body.

import { jsonArgumentBody } from './bytes';
import { hasDesktopBridge } from './presence';

const IPC_ORIGIN = 'ipc://localhost/';

// The host's name for itself as it appears in the missing-host error below.
// The failure-text rule matches on it to tell the user the feature needs the
// desktop app.
export const DESKTOP_HOST_NAME = '__QUILLMERE__';

export type InvokeArgs = Record<string, unknown>;

// Outside the desktop app there is nothing to talk to. This fails with an
// Error object (command failures are plain strings) so that the failure-text
// rule can recognise it and say "desktop only" instead of a generic fallback.
function missingHostError(command: string): Error {
  return new TypeError(
    `Cannot read properties of undefined (reading 'invoke'): ${DESKTOP_HOST_NAME} is not present, so "${command}" cannot reach the desktop app`,
  );
}

function messageOf(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Bodies longer than this go to the host as numbered parts of this size, each
// its own request, which the host joins: WebKit hands a request's whole body
// over on the host's main loop, so one request of hundreds of megabytes would
// freeze every window while it is copied.
export const BODY_PART_BYTES = 1024 * 1024;
// How many parts of one body are on their way at once.
export const PARTS_IN_FLIGHT = 4;

let bodiesSent = 0;

// Names one body among the parts the host holds for this window. The random
// part keeps a reloaded page, whose counter starts again, from meeting parts
// an earlier page left behind.
function newBodyId(): string {
  bodiesSent += 1;
  return `${Math.random().toString(36).slice(2, 10)}-${bodiesSent}`;
}

async function send(url: string, body: string | Uint8Array<ArrayBuffer>, contentType: string) {
  try {
    const response = await fetch(url, { method: 'POST', headers: { 'Content-Type': contentType }, body });
    return { response, text: await response.text() };
  } catch (error) {
    // Rejections from this layer are always the text itself, like the
    // host's own error answers, so callers handle one shape.
    throw messageOf(error);
  }
}

async function post(command: string, body: string | Uint8Array<ArrayBuffer>, contentType: string): Promise<unknown> {
  if (!hasDesktopBridge()) throw missingHostError(command);

  const url = IPC_ORIGIN + encodeURIComponent(command);
  // A text is measured in UTF-8, as it travels; short ones go as they are.
  const payload = typeof body === 'string' && body.length * 3 > BODY_PART_BYTES ? new TextEncoder().encode(body) : body;
  let answer: Awaited<ReturnType<typeof send>>;
  if (typeof payload !== 'string' && payload.byteLength > BODY_PART_BYTES) {
    const id = newBodyId();
    const parts = Math.ceil(payload.byteLength / BODY_PART_BYTES);
    const sendPart = (part: number) =>
      send(`${url}?body=${id}&part=${part}&parts=${parts}`, payload.subarray(part * BODY_PART_BYTES, (part + 1) * BODY_PART_BYTES), contentType);
    // The host answers a bare 202 for each part it keeps; the part that completes the body
    // answers with the command's answer, and a refused part with its refusal. The first part goes
    // alone, so that a body refused at once costs one part; the rest go a few at a time, each
    // still its own short hand-over on the host's main loop, their round trips overlapping. No
    // part is sent after a refusal.
    type Answer = Awaited<ReturnType<typeof send>>;
    let refused: Answer | null = null;
    let completed: Answer | null = null;
    let failure: { error: unknown } | null = null;
    let last = await sendPart(0);
    const take = (answered: Answer) => {
      if (!answered.response.ok) refused ??= answered;
      else if (answered.response.status !== 202) completed ??= answered;
      last = answered;
    };
    take(last);
    let next = 1;
    const sendRest = async () => {
      while (!refused && !failure && next < parts) {
        const part = next++;
        try {
          take(await sendPart(part));
        } catch (error) {
          failure ??= { error };
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(PARTS_IN_FLIGHT, parts - 1) }, sendRest));
    if (failure) throw (failure as { error: unknown }).error;
    answer = (refused as Answer | null) ?? (completed as Answer | null) ?? last;
  } else {
    answer = await send(url, payload, contentType);
  }

  const { response, text } = answer;
  if (!response.ok) throw text;
  try {
    return JSON.parse(text);
  } catch (error) {
    throw `invalid answer from ${command}: ${messageOf(error)}`;
  }
}

// Calls a command with a JSON argument object (an empty object when the
// command takes none); a Uint8Array in it crosses as the JSON array of its
// numbers. No retry, time-out or translation happens here: the promise
// settles with exactly what the host answered.
export function invoke<T>(command: string, args?: InvokeArgs): Promise<T> {
  return post(command, jsonArgumentBody(args ?? {}), 'application/json') as Promise<T>;
}

// Calls a command whose argument is raw bytes. The body must be a typed
// array: WebKitGTK crashes the process when it reads a Blob or FormData body.
export function invokeWithBytes<T>(command: string, bytes: Uint8Array | ArrayBuffer): Promise<T> {
  let body: Uint8Array<ArrayBuffer>;
  if (!ArrayBuffer.isView(bytes)) body = new Uint8Array(bytes);
  else if (bytes.buffer instanceof ArrayBuffer) body = bytes as Uint8Array<ArrayBuffer>;
  else body = new Uint8Array(bytes); // shared memory cannot be a fetch body: copy it
  return post(command, body, 'application/octet-stream') as Promise<T>;
}
