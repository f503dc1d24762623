import type { deviceZhCN } from './zh-CN';

export type DeviceKey = keyof typeof deviceZhCN;
