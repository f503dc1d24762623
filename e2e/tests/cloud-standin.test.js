// The stand-in itself, over HTTP: CORS for the app origin, the access-token rule, rotation of
// refresh tokens and the control API's faults. The page-driven scenarios run against it once the
// program serves the development policy and origin in automation mode.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { CLOUD_ORIGIN, control, startCloudStandIn } from './cloud.js';

let standIn;
before(async () => {
  standIn = await startCloudStandIn();
});
after(async () => {
  await standIn?.stop();
});
beforeEach(async () => {
  await standIn.reset();
});

const call = async (method, path, body, headers = {}) => {
  const response = await fetch(`${CLOUD_ORIGIN}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', Origin: 'quillmere://localhost', ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, headers: response.headers, body: text ? JSON.parse(text) : null };
};

test('answers the app origin with CORS and refuses calls without a valid access token', async () => {
  const preflight = await fetch(`${CLOUD_ORIGIN}/v1/workspaces`, { method: 'OPTIONS', headers: { Origin: 'quillmere://localhost' } });
  assert.equal(preflight.status, 204);
  assert.equal(preflight.headers.get('access-control-allow-origin'), 'quillmere://localhost');
  assert.match(preflight.headers.get('access-control-allow-headers'), /X-Request-Id/);
  assert.equal((await call('GET', '/v1/workspaces')).status, 401);
});

test('signs in with the development code, rotates refresh tokens and honours revocation', async () => {
  const code = await call('POST', '/v1/auth/verification-code', { channel: 'phone', target: '+8613800138000' });
  const session = await call('POST', '/v1/auth/verification-session', {
    channel: 'phone',
    target: '+8613800138000',
    code: code.body.developmentCode,
  });
  assert.equal(session.status, 200);
  const first = await call('POST', '/v1/auth/refresh', { refreshToken: session.body.refreshToken });
  assert.equal(first.status, 200);
  assert.equal((await call('POST', '/v1/auth/refresh', { refreshToken: session.body.refreshToken })).status, 401);
  await call('POST', '/v1/auth/revoke', { refreshToken: first.body.refreshToken });
  assert.equal((await call('POST', '/v1/auth/refresh', { refreshToken: first.body.refreshToken })).status, 401);
  const list = await call('GET', '/v1/workspaces', undefined, { Authorization: `Bearer ${first.body.accessToken}` });
  assert.deepEqual(
    list.body.map((w) => w.workspaceType),
    ['personal'],
  );
});

test('injects a fault once and logs what the client sent', async () => {
  await control('POST', 'faults', { method: 'GET', path: '/v1/system/phase', status: 500, body: { code: 'INTERNAL_ERROR' } });
  assert.deepEqual((await call('GET', '/v1/system/phase')).body, { code: 'INTERNAL_ERROR' });
  assert.equal((await call('GET', '/v1/system/phase')).status, 200);
  const log = await control('GET', 'log');
  assert.deepEqual(
    log.map((entry) => entry.status),
    [500, 200],
  );
});
