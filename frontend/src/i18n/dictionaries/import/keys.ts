import type { importZhCN } from './zh-CN';

export type ImportKey = keyof typeof importZhCN;
