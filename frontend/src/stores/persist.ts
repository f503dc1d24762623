// Storage for the persisted stores. The web view's local storage can be missing, full or refused;
// none of that may reach the user, so every access is guarded and a failure leaves the in-memory
// state as it is (the next change tries the write again).

import { createJSONStorage, type PersistStorage } from 'zustand/middleware';

function localStorageOrNull(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const guardedLocalStorage = {
  getItem(name: string): string | null {
    try {
      return localStorageOrNull()?.getItem(name) ?? null;
    } catch {
      return null;
    }
  },
  setItem(name: string, value: string): void {
    try {
      localStorageOrNull()?.setItem(name, value);
    } catch {
      /* quota or refusal: the in-memory state stands */
    }
  },
  removeItem(name: string): void {
    try {
      localStorageOrNull()?.removeItem(name);
    } catch {
      /* nothing to undo */
    }
  },
};

// Unparsable JSON reads as absent rather than throwing out of the store's creation.
export function persistedStorage<S>(): PersistStorage<S> {
  const json = createJSONStorage<S>(() => guardedLocalStorage);
  if (!json) throw new Error('local storage wrapper missing');
  return {
    getItem(name) {
      try {
        return json.getItem(name) as ReturnType<PersistStorage<S>['getItem']>;
      } catch {
        return null;
      }
    },
    setItem: (name, value) => json.setItem(name, value),
    removeItem: (name) => json.removeItem(name),
  };
}

// Raw JSON access for the few keys that are not a store's own (the device map, migrations).
export function readJson(key: string): unknown {
  const raw = guardedLocalStorage.getItem(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown): void {
  guardedLocalStorage.setItem(key, JSON.stringify(value));
}

export function readText(key: string): string | null {
  return guardedLocalStorage.getItem(key);
}

export function writeText(key: string, value: string): void {
  guardedLocalStorage.setItem(key, value);
}

export function removeKey(key: string): void {
  guardedLocalStorage.removeItem(key);
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A stored state is laid over the defaults field by field, but only for fields the store persists:
// a stray key must never replace a setter or a field that is meant to start fresh.
// The values themselves are taken as stored: they were written by this store.
export function pickFields<T>(stored: unknown, fields: readonly (keyof T & string)[]): Partial<T> {
  const picked: Partial<T> = {};
  if (!isRecord(stored)) return picked;
  for (const field of fields) {
    if (Object.hasOwn(stored, field)) picked[field] = stored[field] as T[typeof field];
  }
  return picked;
}
