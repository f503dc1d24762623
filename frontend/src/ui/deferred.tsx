// A component whose script is fetched the first time it is wanted, so that the first screen's script
// holds only what the first screen shows. Until then it renders nothing; once its script is here
// every later mount draws it at once. Dialogs that stay mounted while closed say by `wanted` when
// they are open, so that a closed one costs no script.

import { useEffect, useState, type ComponentType } from 'react';

export type DeferredComponent<P extends object> = ComponentType<P> & { preload: () => Promise<ComponentType<P>> };

export function deferred<P extends object>(load: () => Promise<ComponentType<P>>, wanted: (props: P) => boolean = () => true): DeferredComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const preload = () => {
    loading ??= load().then(
      (component) => (loaded = component),
      (failure: unknown) => {
        // A failed fetch is tried again when the component is next wanted.
        loading = null;
        throw failure;
      },
    );
    return loading;
  };
  function Deferred(props: P) {
    const [Component, setComponent] = useState<ComponentType<P> | null>(() => loaded);
    const [attempt, setAttempt] = useState(0);
    const want = Component === null && wanted(props);
    useEffect(() => {
      if (!want) return;
      let live = true;
      preload().then(
        (component) => live && setComponent(() => component),
        (failure: unknown) => {
          console.error('a part of the page could not be loaded', failure);
          if (live) setTimeout(() => live && setAttempt((n) => n + 1), 1000);
        },
      );
      return () => {
        live = false;
      };
    }, [want, attempt]);
    return Component ? <Component {...props} /> : null;
  }
  return Object.assign(Deferred, { preload });
}
