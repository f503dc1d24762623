// How a space page shows the detail of one of its cloud skills.

import { createContext, type ReactNode } from 'react';
import type { CatalogEntry } from '../../cloud';

export interface CloudDetailView {
  entry: CatalogEntry;
  versions: ReactNode;
  // Beside the title: the share button, where the page offers it.
  titleActions: ReactNode;
  // Under the title: the targets of this device that hold the skill.
  targets: ReactNode;
  actions: ReactNode;
  onClose: () => void;
}

// The detail dialog with its file browser belongs to the device skills feature: the application
// hands its cloud form to the space pages through this context.
export const CloudDetailRenderer = createContext<((view: CloudDetailView) => ReactNode) | null>(null);
