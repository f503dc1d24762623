import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { ClipboardWriteError, copyText, openExternal } from './external';
import { installHost, removeHost, stubIpc } from './testHost';

afterEach(() => {
  removeHost();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('openExternal', () => {
  let windowOpen: MockInstance<typeof window.open>;

  beforeEach(() => {
    installHost();
    windowOpen = vi.spyOn(window, 'open').mockImplementation(() => null);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  it.each([
    ['https://example.com/terms?lang=zh', 'https://example.com/terms?lang=zh'],
    ['http://example.com', 'http://example.com/'],
    ['  HTTPS://Example.com/a  ', 'https://example.com/a'],
    ['mailto:support@example.com', 'mailto:support@example.com'],
  ])('hands %s to the shell plugin', async (url, sent) => {
    const { calls } = stubIpc();

    await expect(openExternal(url)).resolves.toBe(true);

    expect(calls.map((call) => [call.command, call.args])).toEqual([['plugin:shell|open', { path: sent }]]);
    expect(windowOpen).not.toHaveBeenCalled();
  });

  it.each([
    'javascript:alert(1)',
    ' JavaScript:alert(1)',
    'file:///etc/passwd',
    'data:text/html,<script>alert(1)</script>',
    'ftp://example.com/x',
    'ms-settings:privacy',
    'quillmere://settings',
    '//example.com/no-scheme',
    'example.com',
    '',
  ])('refuses %j without opening anything', async (url) => {
    const { fetchMock } = stubIpc();

    await expect(openExternal(url)).resolves.toBe(false);

    expect(fetchMock).not.toHaveBeenCalled();
    expect(windowOpen).not.toHaveBeenCalled();
  });

  it('falls back to a new browser window when the shell plugin fails', async () => {
    stubIpc(() => new Response('Command plugin:shell|open not allowed by ACL', { status: 403 }));

    await expect(openExternal('https://example.com/survey')).resolves.toBe(true);

    expect(windowOpen).toHaveBeenCalledExactlyOnceWith('https://example.com/survey', '_blank', 'noopener,noreferrer');
  });

  it('opens a browser window in a plain browser tab', async () => {
    removeHost();
    const { fetchMock } = stubIpc();

    await expect(openExternal('https://example.com/download')).resolves.toBe(true);

    expect(fetchMock).not.toHaveBeenCalled();
    expect(windowOpen).toHaveBeenCalledExactlyOnceWith('https://example.com/download', '_blank', 'noopener,noreferrer');
  });

  it('reports false when neither way can open the address', async () => {
    stubIpc(() => new Response('no shell', { status: 500 }));
    windowOpen.mockImplementation(() => {
      throw new Error('blocked');
    });

    await expect(openExternal('https://example.com')).resolves.toBe(false);
  });
});

describe('copyText', () => {
  let writeText: ReturnType<typeof vi.fn>;
  let execCommand: ReturnType<typeof vi.fn>;

  beforeEach(() => {
    writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    execCommand = vi.fn(() => true);
    Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true });
  });

  afterEach(() => {
    Reflect.deleteProperty(navigator, 'clipboard');
    Reflect.deleteProperty(document, 'execCommand');
    document.body.innerHTML = '';
  });

  describe('in the desktop app', () => {
    beforeEach(() => installHost());

    it('writes through the clipboard plugin only', async () => {
      const { calls } = stubIpc();

      await copyText('npx skills add demo');

      expect(calls.map((call) => [call.command, call.args])).toEqual([['plugin:clipboard-manager|write_text', { text: 'npx skills add demo' }]]);
      expect(writeText).not.toHaveBeenCalled();
      expect(execCommand).not.toHaveBeenCalled();
    });

    it('fails at once with the plugin error as the cause, trying nothing else', async () => {
      stubIpc(() => new Response('clipboard unavailable', { status: 500 }));

      const failure: unknown = await copyText('x').catch((error: unknown) => error);

      expect(failure).toBeInstanceOf(ClipboardWriteError);
      expect((failure as Error).message).toBe('clipboard-write-failed');
      expect((failure as Error).cause).toBe('clipboard unavailable');
      expect(writeText).not.toHaveBeenCalled();
      expect(execCommand).not.toHaveBeenCalled();
    });
  });

  describe('in a plain browser tab', () => {
    it('uses the browser clipboard when it works', async () => {
      const { fetchMock } = stubIpc();

      await copyText('hello');

      expect(writeText).toHaveBeenCalledExactlyOnceWith('hello');
      expect(execCommand).not.toHaveBeenCalled();
      expect(fetchMock).not.toHaveBeenCalled();
    });

    it('falls back to a hidden text field, then removes it and restores the focus', async () => {
      writeText.mockRejectedValue(new DOMException('Document is not focused.', 'NotAllowedError'));
      const button = document.createElement('button');
      document.body.appendChild(button);
      button.focus();
      let copied: { value: string; readOnly: boolean; selected: string } | undefined;
      execCommand.mockImplementation((command: string) => {
        const field = document.activeElement as HTMLTextAreaElement;
        copied = {
          value: field.value,
          readOnly: field.readOnly,
          selected: field.value.slice(field.selectionStart, field.selectionEnd),
        };
        return command === 'copy';
      });

      await copyText('line 1\nline 2');

      expect(copied).toEqual({ value: 'line 1\nline 2', readOnly: true, selected: 'line 1\nline 2' });
      expect(document.querySelector('textarea')).toBeNull();
      expect(document.activeElement).toBe(button);
    });

    it('fails with the browser clipboard error when the fallback copy is refused', async () => {
      const denied = new DOMException('Write permission denied.', 'NotAllowedError');
      writeText.mockRejectedValue(denied);
      execCommand.mockReturnValue(false);

      const failure: unknown = await copyText('x').catch((error: unknown) => error);

      expect(failure).toBeInstanceOf(ClipboardWriteError);
      expect((failure as Error).cause).toBe(denied);
      expect(document.querySelector('textarea')).toBeNull();
    });

    it('fails when there is neither a browser clipboard nor a copy command', async () => {
      Reflect.deleteProperty(navigator, 'clipboard');
      Reflect.deleteProperty(document, 'execCommand');

      await expect(copyText('x')).rejects.toBeInstanceOf(ClipboardWriteError);
    });
  });
});
