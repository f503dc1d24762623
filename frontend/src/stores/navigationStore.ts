// Which page is shown and how the sidebar is arranged. The route is never stored, so every start
// opens on the personal space.

import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { isRecord, pickFields, persistedStorage } from './persist';

export type Page = 'device-skills' | 'personal-skills' | 'team-skills' | 'settings';
export type DeviceScope = 'global' | 'project';
export type SidebarList = 'spaces' | 'agents' | 'projects';

export interface Route {
  page: Page;
}

export type SidebarOrder = Record<SidebarList, string[]>;

interface PersistedNavigation {
  scopeCollapsed: boolean;
  sidebarCollapsed: boolean;
  sidebarOrder: SidebarOrder;
  selectedProject: string | null;
}

export interface NavigationState extends PersistedNavigation {
  route: Route;
  deviceScope: DeviceScope;
  selectedAgent: string | null;
  navigate(route: Route): void;
  setDeviceScope(scope: DeviceScope): void;
  setScopeCollapsed(value: boolean): void;
  toggleSidebarCollapsed(): void;
  setSidebarOrder(list: SidebarList, ids: string[]): void;
  selectAgent(toolType: string | null): void;
  selectProject(root: string | null): void;
}

export const NAVIGATION_KEY = 'orvane-navigation';
const PERSISTED_FIELDS = ['scopeCollapsed', 'sidebarCollapsed', 'sidebarOrder', 'selectedProject'] as const;

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
}

export function normalizeSidebarOrder(value: unknown): SidebarOrder {
  const stored = isRecord(value) ? value : {};
  return { spaces: textList(stored.spaces), agents: textList(stored.agents), projects: textList(stored.projects) };
}

export const useNavigationStore = create<NavigationState>()(
  persist(
    (set) => ({
      route: { page: 'personal-skills' },
      deviceScope: 'global',
      scopeCollapsed: false,
      sidebarCollapsed: false,
      sidebarOrder: { spaces: [], agents: [], projects: [] },
      selectedAgent: null,
      selectedProject: null,
      navigate: (route) => set({ route }),
      setDeviceScope: (deviceScope) => set({ deviceScope }),
      setScopeCollapsed: (scopeCollapsed) => set({ scopeCollapsed }),
      toggleSidebarCollapsed: () => set((state) => ({ sidebarCollapsed: !state.sidebarCollapsed })),
      setSidebarOrder: (list, ids) => set((state) => ({ sidebarOrder: { ...state.sidebarOrder, [list]: [...ids] } })),
      selectAgent: (selectedAgent) => set({ selectedAgent, selectedProject: null }),
      selectProject: (selectedProject) => set({ selectedProject, selectedAgent: null }),
    }),
    {
      name: NAVIGATION_KEY,
      version: 0,
      storage: persistedStorage<PersistedNavigation>(),
      partialize: (state) => ({
        scopeCollapsed: state.scopeCollapsed,
        sidebarCollapsed: state.sidebarCollapsed,
        sidebarOrder: state.sidebarOrder,
        selectedProject: state.selectedProject,
      }),
      merge(stored, current) {
        const picked = pickFields<PersistedNavigation>(stored, PERSISTED_FIELDS);
        return { ...current, ...picked, sidebarOrder: normalizeSidebarOrder(picked.sidebarOrder) };
      },
    },
  ),
);
