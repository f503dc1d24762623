import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { sanitizedFailureText } from './failureText';
import { installHost, removeHost, stubIpc } from './testHost';
import { BODY_PART_BYTES, PARTS_IN_FLIGHT, invoke, invokeWithBytes } from './transport';

beforeEach(() => {
  installHost();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  removeHost();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('invoke: request form', () => {
  it('posts the arguments as JSON text to the command URL', async () => {
    const { calls } = stubIpc();

    await invoke('list_library_skills', { refreshStatus: true, ownerUserId: null });

    expect(calls).toHaveLength(1);
    const [call] = calls;
    expect(call?.url).toBe('ipc://localhost/list_library_skills');
    expect(call?.method).toBe('POST');
    expect(call?.contentType).toBe('application/json');
    // Sent as a string: a Blob body crashes the web view.
    expect(call?.rawBody).toBe('{"refreshStatus":true,"ownerUserId":null}');
  });

  it('sends an empty object for a command without arguments', async () => {
    const { calls } = stubIpc();

    await invoke('get_skill_scan_state');

    expect(calls[0]?.rawBody).toBe('{}');
  });

  it.each([
    ['plugin:window|minimize', 'ipc://localhost/plugin%3Awindow%7Cminimize'],
    ['plugin:clipboard-manager|write_text', 'ipc://localhost/plugin%3Aclipboard-manager%7Cwrite_text'],
  ])('encodes the plugin command name %s into the path', async (command, url) => {
    const { calls } = stubIpc();

    await invoke(command);

    expect(calls[0]?.url).toBe(url);
  });

  it('sends raw bytes as a typed array with the octet-stream type', async () => {
    const { calls } = stubIpc();
    const image = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);

    await invokeWithBytes('ocr_extract_text', image);
    await invokeWithBytes('ocr_extract_text', image.buffer);

    for (const call of calls) {
      expect(call.contentType).toBe('application/octet-stream');
      expect(call.rawBody).toBeInstanceOf(Uint8Array);
      expect(Array.from(call.rawBody as Uint8Array)).toEqual([0x89, 0x50, 0x4e, 0x47, 0, 255]);
    }
  });

  it('copies bytes backed by shared memory, which cannot be a request body', async () => {
    const { calls } = stubIpc();
    const shared = new Uint8Array(new SharedArrayBuffer(3));
    shared.set([7, 8, 9]);

    await invokeWithBytes('ocr_extract_text', shared);

    const body = calls[0]?.rawBody as Uint8Array;
    expect(body.buffer).toBeInstanceOf(ArrayBuffer);
    expect(Array.from(body)).toEqual([7, 8, 9]);
  });
});

describe('invoke: long bodies go in parts', () => {
  const pattern = (length: number) => {
    const bytes = new Uint8Array(length);
    for (let i = 0; i < length; i++) bytes[i] = (i * 131 + 3) & 255;
    return bytes;
  };
  const partOf = (url: string) => Object.fromEntries(new URL(url.replace(/^ipc:/, 'http:')).searchParams);

  it.each([
    ['bytes one part long', BODY_PART_BYTES, 1],
    ['bytes a byte over one part', BODY_PART_BYTES + 1, 2],
    ['bytes of three full parts', 3 * BODY_PART_BYTES, 3],
  ])('sends %s as requests whose bodies join to the original', async (_name, length, requests) => {
    // As the host answers: a bare 202 for every part but the last.
    const { calls } = stubIpc((call) => {
      const { part, parts } = partOf(call.url);
      const last = part === undefined || Number(part) === Number(parts) - 1;
      return new Response(last ? '"done"' : '', { status: last ? 200 : 202 });
    });
    const bytes = pattern(length);

    await expect(invokeWithBytes('ocr_extract_text', bytes)).resolves.toBe('done');

    expect(calls).toHaveLength(requests);
    const joined = new Uint8Array(length);
    let at = 0;
    for (const [index, call] of calls.entries()) {
      expect(call.command).toBe('ocr_extract_text');
      expect(call.contentType).toBe('application/octet-stream');
      const body = call.rawBody as Uint8Array;
      if (requests > 1) {
        expect(partOf(call.url)).toEqual({ body: partOf(calls[0]!.url).body, part: String(index), parts: String(requests) });
        expect(body.byteLength).toBe(Math.min(BODY_PART_BYTES, length - at));
      }
      joined.set(body, at);
      at += body.byteLength;
    }
    expect(at).toBe(length);
    // Compared as buffers: a deep comparison of megabytes takes far too long.
    expect(Buffer.compare(joined, bytes)).toBe(0);
  });

  it('measures JSON text in UTF-8 and answers with what the last part answered', async () => {
    let answered = 0;
    const { calls } = stubIpc(() => {
      answered += 1;
      return answered < 2 ? new Response('', { status: 202 }) : new Response('{"saved":true}', { status: 200 });
    });
    // Fewer characters than a part holds, more bytes: each character is three bytes.
    const name = '技'.repeat(BODY_PART_BYTES / 3 + 10);

    await expect(invoke('save_exported_file', { name })).resolves.toEqual({ saved: true });

    expect(calls).toHaveLength(2);
    expect(calls.every((call) => call.contentType === 'application/json')).toBe(true);
    const text = new TextDecoder().decode(new Uint8Array([...(calls[0]!.rawBody as Uint8Array), ...(calls[1]!.rawBody as Uint8Array)]));
    expect(JSON.parse(text)).toEqual({ name });
    expect(partOf(calls[0]!.url).body).not.toBe('');
  });

  it('stops sending at the first refused part and rejects with its text', async () => {
    const tooLarge = 'request body too large: more than 436207616 bytes';
    const refusing = (refused: string) =>
      stubIpc((call) => (partOf(call.url).part === refused ? new Response(tooLarge, { status: 413 }) : new Response('', { status: 202 })));

    // Refused at once: the first part goes alone, so nothing else is sent.
    const atOnce = refusing('0');
    await expect(invokeWithBytes('ocr_extract_text', pattern(20 * BODY_PART_BYTES))).rejects.toBe(tooLarge);
    expect(atOnce.calls).toHaveLength(1);

    // Refused later: only the parts already on their way were sent.
    const later = refusing('1');
    await expect(invokeWithBytes('ocr_extract_text', pattern(20 * BODY_PART_BYTES))).rejects.toBe(tooLarge);
    expect(later.calls.length).toBeLessThanOrEqual(1 + PARTS_IN_FLIGHT);
  });

  it('answers with the part that completed the body, whichever part answers last', async () => {
    const parts = 3 + PARTS_IN_FLIGHT;
    let arrived = 0;
    const { calls } = stubIpc(async (call) => {
      arrived += 1;
      if (arrived === parts) return new Response('"done"', { status: 200 });
      // The second part's bare answer comes after the command's.
      if (partOf(call.url).part === '1') await new Promise((resolve) => setTimeout(resolve, 30));
      return new Response('', { status: 202 });
    });

    await expect(invokeWithBytes('ocr_extract_text', pattern(parts * BODY_PART_BYTES))).resolves.toBe('done');
    expect(calls.map((call) => Number(partOf(call.url).part)).sort((a, b) => a - b)).toEqual([...Array(parts).keys()]);
  });

  it('gives every body its own name', async () => {
    const { calls } = stubIpc(() => new Response('null', { status: 200 }));

    await invokeWithBytes('ocr_extract_text', pattern(BODY_PART_BYTES + 1));
    await invokeWithBytes('ocr_extract_text', pattern(BODY_PART_BYTES + 1));

    expect(partOf(calls[0]!.url).body).not.toBe(partOf(calls[2]!.url).body);
  });
});

describe('invoke: answers', () => {
  it.each([
    ['an object', '{"firstSeen":{"/a":1},"lastScanPaths":[]}', { firstSeen: { '/a': 1 }, lastScanPaths: [] }],
    ['null (a command without a value)', 'null', null],
    ['a JSON string', '"moved=1 relinked=0 kept_flat=0 degraded=0"', 'moved=1 relinked=0 kept_flat=0 degraded=0'],
    ['a number', '3', 3],
    ['false', 'false', false],
  ])('resolves a 2xx answer holding %s with its parsed value', async (_name, text, value) => {
    stubIpc(() => new Response(text, { status: 200 }));

    await expect(invoke('any_command')).resolves.toEqual(value);
  });

  it('treats every 2xx status as success', async () => {
    stubIpc(() => new Response('"ok"', { status: 202 }));

    await expect(invoke('any_command')).resolves.toBe('ok');
  });

  it.each([
    [400, 'invalid args `mode` for command `switch_deployment_mode`: command switch_deployment_mode missing required key mode'],
    [403, 'forbidden'],
    [500, '技能目录不存在: /home/u/.agents/skills/x'],
    [500, ''],
  ])('rejects a %i answer with its body text itself, not an Error', async (status, text) => {
    stubIpc(() => new Response(text, { status }));

    const failure = await invoke('any_command').then(
      () => 'resolved',
      (error: unknown) => error,
    );

    expect(failure).toBe(text);
  });

  it('does not parse an error body as JSON', async () => {
    stubIpc(() => new Response('"quoted"', { status: 500 }));

    await expect(invoke('any_command')).rejects.toBe('"quoted"');
  });

  it('rejects a 2xx answer that is not JSON with a text naming the command', async () => {
    stubIpc(() => new Response('not json', { status: 200 }));

    const failure: unknown = await invoke('read_skill_file').catch((error: unknown) => error);

    expect(typeof failure).toBe('string');
    expect(failure).toContain('read_skill_file');
  });

  it('rejects a network failure with its message text', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(() => Promise.reject(new TypeError('Load failed'))),
    );

    await expect(invoke('any_command')).rejects.toBe('Load failed');
  });
});

describe('invoke outside the desktop app', () => {
  it('fails without sending, with an error the failure text turns into "desktop only"', async () => {
    removeHost();
    const { fetchMock } = stubIpc();

    const failure: unknown = await invoke('list_library_skills', {}).catch((error: unknown) => error);

    expect(fetchMock).not.toHaveBeenCalled();
    expect(failure).toBeInstanceOf(Error);
    expect(sanitizedFailureText(failure, 'fallback')).toBe('此功能仅在 Quillmere 桌面应用中可用，请在应用中打开。');
  });
});
