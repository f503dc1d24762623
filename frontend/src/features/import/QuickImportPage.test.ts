import { describe, expect, it } from 'vitest';
import { translate } from '../../i18n';
import { emptyResultFailures, quickImportHeight } from './QuickImportPage';

const body = { bodyView: true, rows: 0, unresolved: 0, catalogError: false, uploading: false };

describe('quick-import window height', () => {
  it.each([
    ['three rows', { ...body, rows: 3 }, 326],
    ['ten rows reach the maximum', { ...body, rows: 10 }, 560],
    ['no rows rest at the minimum', body, 280],
    ['unresolved candidates only count beside rows', { ...body, rows: 0, unresolved: 2 }, 280],
    [
      'rows with unresolved candidates, a catalogue error and an upload',
      { ...body, rows: 2, unresolved: 1, catalogError: true, uploading: true },
      176 + 96 + 140 + 40 + 40,
    ],
    ['every view but the body rests', { ...body, bodyView: false, rows: 5 }, 280],
  ])('%s', (_, inputs, expected) => {
    expect(quickImportHeight(inputs)).toBe(expected);
  });
});

describe('what an empty result says', () => {
  const t = (key: string, values?: Record<string, unknown>) => translate('zh-CN', key, values);
  const failure = {
    source: { kind: 'github', owner: 'acme', repo: 'kit' },
    label: 'acme/kit',
    message: '无法连接云端服务，请检查网络后重试。',
  } as never;
  const none = { error: null, recognitionError: null, failures: [] };

  it.each([
    ['a search that found nothing: the empty state', none, false, []],
    ['a link that could not be fetched: its error', { ...none, error: '下载失败' }, true, ['下载失败']],
    [
      'a capture whose recognition failed',
      { ...none, recognitionError: '无法连接云端服务，请检查网络后重试。' },
      false,
      ['无法连接云端服务，请检查网络后重试。'],
    ],
    [
      'a capture whose source could not be fetched',
      { ...none, failures: [failure] },
      false,
      ['来源获取失败 · acme/kit：无法连接云端服务，请检查网络后重试。'],
    ],
  ])('%s', (_, flow, linkError, texts) => {
    expect(emptyResultFailures(flow, linkError, t)).toEqual(texts);
  });
});
