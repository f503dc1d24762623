// Back-end events. The host evaluates `__QUILLMERE__.deliver(name, payload)`
// in the window; the page installs one handler on the host object and fans
// each event out by name to the subscribers below.

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => void;

// Event names the back end sends, with their payloads.
export interface BackendEvents {
  'tray://action': 'feedback' | 'preferences';
  // The latest changed path; empty when the change named none.
  'scan-sources-changed': string;
  'app-update-download-progress': { downloaded: number; total: number | null };
  'quick-import://capture-completed': { seq: number };
  'quick-import://link-open': { seq: number };
  'quick-import://capture-failed': string;
  'quick-import://window-hidden': null;
}

interface Subscription {
  handler: EventHandler<unknown>;
}

const subscriptions = new Map<string, Set<Subscription>>();

// The host object our handler is installed on. Tracked by identity, not as a
// flag, so a replaced host object (a reloaded host script) gets a handler too.
let installedOn: QuillmereHostInfo | undefined;

function dispatch(event: string, payload: unknown): void {
  const current = subscriptions.get(event);
  if (!current) return;
  for (const subscription of [...current]) {
    // A handler may unlisten another one of the same event; that one must not
    // run afterwards.
    if (!current.has(subscription)) continue;
    try {
      subscription.handler({ event, payload });
    } catch (error) {
      // One failing handler must not keep the event from the others.
      console.error(`[orvane] handler for "${event}" failed:`, error);
    }
  }
}

function hostObject(): QuillmereHostInfo | undefined {
  const host: unknown = globalThis.__QUILLMERE__;
  if (typeof host !== 'object' || host === null) return undefined;
  const candidate = host as Partial<QuillmereHostInfo>;
  return Array.isArray(candidate.pending) ? (host as QuillmereHostInfo) : undefined;
}

function installHandler(): void {
  const host = hostObject();
  if (!host || installedOn === host) return;
  installedOn = host;

  // Events queued before now are replayed one task later rather than at once:
  // the subscriptions a page makes together at start-up (several effects of
  // one render, possibly after a microtask or two) all exist by then, so each
  // sees the events of its own name. Events arriving meanwhile wait behind
  // the backlog to keep delivery in order.
  let backlog: Array<[string, unknown]> | null = host.pending.splice(0);
  host.onEvent = (event, payload) => {
    if (backlog) backlog.push([event, payload]);
    else dispatch(event, payload);
  };
  setTimeout(() => {
    const queued = backlog ?? [];
    backlog = null;
    for (const [event, payload] of queued) dispatch(event, payload);
  }, 0);
}

// Subscribes to a back-end event from any window or source. Resolves to the
// function that ends the subscription; calling it more than once is harmless.
export function listen<K extends keyof BackendEvents>(event: K, handler: EventHandler<BackendEvents[K]>): Promise<UnlistenFn>;
export function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn>;
export function listen(event: string, handler: EventHandler<unknown>): Promise<UnlistenFn> {
  const subscription: Subscription = { handler };
  let forEvent = subscriptions.get(event);
  if (!forEvent) {
    forEvent = new Set();
    subscriptions.set(event, forEvent);
  }
  forEvent.add(subscription);
  installHandler();

  const unlisten = () => {
    const current = subscriptions.get(event);
    if (!current) return;
    current.delete(subscription);
    if (current.size === 0) subscriptions.delete(event);
  };
  return Promise.resolve(unlisten);
}
