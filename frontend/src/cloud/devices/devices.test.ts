import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AgentInstance } from '../../bridge';
import { DEVICE_ID_KEY } from '../../stores/deviceId';
import { resetCloudClientForTests } from '../client/request';
import { jsonAnswer, stubService } from '../client/testService';
import { agentSignature, createHeartbeat, registerDevice, reportAgents, resetAgentReportForTests } from './devices';

const agent = (instanceId: string, toolType: string): AgentInstance => ({
  instanceId,
  toolType,
  version: '1.0',
  adapter: 'a',
  skillDirs: ['/s'],
  configDir: null,
  binaryPath: '/bin/x',
  detectionSources: [],
});

beforeEach(() => {
  resetCloudClientForTests();
  resetAgentReportForTests();
});
afterEach(() => vi.unstubAllGlobals());

describe('device registration', () => {
  it('replaces a refused device id once, and keeps the new id when that also fails', async () => {
    localStorage.setItem(DEVICE_ID_KEY, 'old-id');
    const { sent } = stubService(() => jsonAnswer({ code: 'NOT_FOUND' }, 404));
    await expect(registerDevice('PC')).rejects.toMatchObject({ status: 404 });
    const ids = sent.map((r) => (r.json as { deviceId: string }).deviceId);
    expect(ids[0]).toBe('old-id');
    expect(ids[1]).not.toBe('old-id');
    expect(localStorage.getItem(DEVICE_ID_KEY)).toBe(ids[1]);
    expect(sent[0]?.json).toMatchObject({ name: 'PC', clientVersion: '0.7.4' });
  });

  it('registers again before the next beat after the service forgot the device', async () => {
    let forget = true;
    const { sent } = stubService((request) => {
      if (request.path.endsWith('/heartbeat') && forget) {
        forget = false;
        return jsonAnswer({}, 404);
      }
      return new Response(null, { status: 204 });
    });
    const beat = createHeartbeat();
    await beat();
    await beat();
    await beat();
    expect(sent.map((r) => r.path.replace(/devices\/[^/]+\//, 'devices/<id>/'))).toEqual([
      '/v1/devices/register',
      '/v1/devices/<id>/heartbeat',
      '/v1/devices/register',
      '/v1/devices/<id>/heartbeat',
      '/v1/devices/<id>/heartbeat',
    ]);
    expect(sent[1]?.headers.get('X-Client-Version')).toBe('0.7.4');
  });

  it('sends no beat while the page is hidden', async () => {
    const { sent } = stubService(() => new Response(null, { status: 204 }));
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    await createHeartbeat()();
    expect(sent).toHaveLength(0);
    visibility.mockRestore();
  });
});

describe('agent report', () => {
  it('gives the same signature for the same agents in another order', () => {
    expect(agentSignature('u', [agent('1', 'x'), agent('2', 'y')])).toBe(agentSignature('u', [agent('2', 'y'), agent('1', 'x')]));
    expect(agentSignature('u', [agent('1', 'x')])).not.toBe(agentSignature('v', [agent('1', 'x')]));
  });

  it('reports a set once, goes on after one report fails, and tries again after a failed registration', async () => {
    let registrationFails = true;
    const { sent } = stubService((request) => {
      if (request.path === '/v1/devices/register') return registrationFails ? jsonAnswer({}, 500) : new Response(null, { status: 204 });
      return (request.json as { instanceId: string }).instanceId === '1' ? jsonAnswer({}, 500) : new Response(null, { status: 204 });
    });
    await reportAgents('u', [agent('1', 'x'), agent('2', 'y')]);
    registrationFails = false;
    await reportAgents('u', [agent('2', 'y'), agent('1', 'x')]);
    await reportAgents('u', [agent('1', 'x'), agent('2', 'y')]);
    const reports = sent.filter((r) => r.path.endsWith('/agent-tools')).map((r) => (r.json as { instanceId: string }).instanceId);
    expect(reports).toEqual(['2', '1']);
    expect(sent.filter((r) => r.path === '/v1/devices/register')).toHaveLength(2);
  });
});
