// The one channel to the desktop host: every application and plugin command
// is a POST to the host's `ipc:` scheme. The host answers 2xx with the
// result's JSON text, or another status with the error text as a plain body.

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

async function post(command: string, body: string | Uint8Array<ArrayBuffer>, contentType: string): Promise<unknown> {
  if (!hasDesktopBridge()) throw missingHostError(command);

  let response: Response;
  let text: string;
  try {
    response = await fetch(IPC_ORIGIN + encodeURIComponent(command), {
      method: 'POST',
      headers: { 'Content-Type': contentType },
      body,
    });
    text = await response.text();
  } catch (error) {
    // Rejections from this layer are always the text itself, like the
    // host's own error answers, so callers handle one shape.
    throw messageOf(error);
  }

  if (!response.ok) throw text;
  try {
    return JSON.parse(text);
  } catch (error) {
    throw `invalid answer from ${command}: ${messageOf(error)}`;
  }
}

// Calls a command with a JSON argument object (an empty object when the
// command takes none). No retry, time-out or translation happens here: the
// promise settles with exactly what the host answered.
export function invoke<T>(command: string, args?: InvokeArgs): Promise<T> {
  return post(command, JSON.stringify(args ?? {}), 'application/json') as Promise<T>;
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
