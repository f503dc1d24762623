// Two small stores that live only in memory: the agents found by the last detection, and which
// client error event the report dialog shows.

import { create } from 'zustand';
import type { AgentInstance } from '../bridge';

export interface DetectedAgentsState {
  detectedAgents: AgentInstance[];
  setDetectedAgents(agents: AgentInstance[]): void;
}

export const useDetectedAgentsStore = create<DetectedAgentsState>()((set) => ({
  detectedAgents: [],
  setDetectedAgents: (detectedAgents) => set({ detectedAgents }),
}));

export interface ErrorReportDialogState {
  activeEventId: string | null;
  open(eventId: string): void;
  close(): void;
}

export const useErrorReportDialogStore = create<ErrorReportDialogState>()((set) => ({
  activeEventId: null,
  open: (activeEventId) => set({ activeEventId }),
  close: () => set({ activeEventId: null }),
}));
