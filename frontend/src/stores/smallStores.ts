// Two small stores that live only in memory: the agents found by the last detection, and which
// client error event the report dialog shows.

import { create } from 'zustand';
import type { AgentInstance } from '../bridge';

export interface DetectedAgentsState {
  detectedAgents: AgentInstance[];
  scanning: boolean;
  setDetectedAgents(agents: AgentInstance[]): void;
  setScanning(scanning: boolean): void;
}

export const useDetectedAgentsStore = create<DetectedAgentsState>()((set) => ({
  detectedAgents: [],
  scanning: false,
  setDetectedAgents: (detectedAgents) => set({ detectedAgents }),
  setScanning: (scanning) => set({ scanning }),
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
