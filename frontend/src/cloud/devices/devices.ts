// This machine as a device of the cloud service: registration, the heartbeat while the app is open,
// and the report of the coding agents the back end detected.

import { useEffect } from 'react';
import type { AgentInstance } from '../../bridge';
import { translateCurrent } from '../../i18n';
import { getDeviceId, removeDeviceId } from '../../stores';
import { CLIENT_VERSION, registerDevice as postRegistration, reportAgentTool, sendHeartbeat } from '../client/endpoints';
import { CloudApiError } from '../client/request';

const HEARTBEAT_MS = 60000;

const is404 = (error: unknown) => error instanceof CloudApiError && error.status === 404;

export async function registerDevice(name: string): Promise<string> {
  const os = (typeof navigator === 'undefined' ? '' : navigator.platform) || 'unknown';
  const first = getDeviceId();
  try {
    await postRegistration({ deviceId: first, name, os, clientVersion: CLIENT_VERSION });
    return first;
  } catch (error) {
    if (!is404(error)) throw error;
  }
  // The service refused this id (another installation may have claimed it): start afresh once.
  removeDeviceId();
  const second = getDeviceId();
  await postRegistration({ deviceId: second, name, os, clientVersion: CLIENT_VERSION });
  return second;
}

const currentDeviceName = () => translateCurrent('deviceSkills.currentDevice');

export function createHeartbeat() {
  let heldId: string | null = null;
  let inFlight = false;
  return async function beat(): Promise<void> {
    if (inFlight || (typeof document !== 'undefined' && document.visibilityState === 'hidden')) return;
    inFlight = true;
    try {
      heldId ??= await registerDevice(currentDeviceName());
      await sendHeartbeat(heldId);
    } catch (error) {
      if (is404(error)) heldId = null;
    } finally {
      inFlight = false;
    }
  };
}

export function useDeviceHeartbeat(userId: string | null): void {
  useEffect(() => {
    if (!userId) return;
    const beat = createHeartbeat();
    void beat();
    const timer = setInterval(() => void beat(), HEARTBEAT_MS);
    const onVisible = () => {
      if (document.visibilityState === 'visible') void beat();
    };
    const onFocus = () => void beat();
    document.addEventListener('visibilitychange', onVisible);
    window.addEventListener('focus', onFocus);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', onVisible);
      window.removeEventListener('focus', onFocus);
    };
  }, [userId]);
}

export function agentSignature(userId: string, agents: readonly Pick<AgentInstance, 'instanceId' | 'toolType'>[]): string {
  return [userId, ...agents.map((agent) => `${agent.instanceId}:${agent.toolType}`).sort()].join('\0');
}

let lastSignature: string | null = null;

export async function reportAgents(userId: string, agents: readonly AgentInstance[]): Promise<void> {
  if (agents.length === 0) return;
  const signature = agentSignature(userId, agents);
  if (signature === lastSignature) return;
  lastSignature = signature;
  let deviceId: string;
  try {
    deviceId = await registerDevice(currentDeviceName());
  } catch {
    if (lastSignature === signature) lastSignature = null;
    return;
  }
  for (const agent of agents) {
    try {
      await reportAgentTool(deviceId, {
        instanceId: agent.instanceId,
        toolType: agent.toolType,
        version: agent.version,
        adapter: agent.adapter,
        configDir: agent.configDir,
        skillDirs: agent.skillDirs,
      });
    } catch {
      /* the next agent is still reported */
    }
  }
}

export function useAgentToolReport(userId: string | null, agents: readonly AgentInstance[]): void {
  useEffect(() => {
    if (userId) void reportAgents(userId, agents);
  }, [userId, agents]);
}

export function resetAgentReportForTests(): void {
  lastSignature = null;
}
