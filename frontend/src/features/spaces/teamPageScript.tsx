// The team page is its own script, fetched the first time it is needed. Once the script is here
// the page is drawn at once: a lazily loaded page first commits an empty fallback and React then
// holds its reveal back for a moment, which a first opening of a team would otherwise wait for.

import { lazy, useState, type ComponentProps, type ComponentType } from 'react';
import type TeamSkillsPageComponent from './TeamSkillsPage';

type TeamSkillsPageType = typeof TeamSkillsPageComponent;

let loaded: TeamSkillsPageType | null = null;
let loading: Promise<{ default: TeamSkillsPageType }> | null = null;

export function loadTeamSkillsPage(): Promise<{ default: TeamSkillsPageType }> {
  loading ??= import('./TeamSkillsPage').then(
    (module) => {
      loaded = module.default;
      return module;
    },
    (failure: unknown) => {
      // A failed fetch is tried again by the next caller.
      loading = null;
      throw failure;
    },
  );
  return loading;
}

const LazyTeamSkillsPage = lazy(loadTeamSkillsPage);

export function TeamSkillsPage(props: ComponentProps<TeamSkillsPageType>) {
  // Chosen once per mount: switching from the lazy wrapper to the loaded page would start the
  // page over.
  const [Page] = useState<ComponentType<ComponentProps<TeamSkillsPageType>>>(() => loaded ?? LazyTeamSkillsPage);
  return <Page {...props} />;
}
