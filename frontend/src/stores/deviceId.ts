// This installation's device identifier: created on first read and kept until someone removes it
// (the device registration does, when the cloud service no longer knows the device).

import { readText, removeKey, writeText } from './persist';

export const DEVICE_ID_KEY = 'orvane-device-id';

export function getDeviceId(): string {
  const stored = readText(DEVICE_ID_KEY);
  if (stored) return stored;
  const created = crypto.randomUUID();
  writeText(DEVICE_ID_KEY, created);
  return created;
}

export function removeDeviceId(): void {
  removeKey(DEVICE_ID_KEY);
}
