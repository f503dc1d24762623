import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { sanitizedFailureText, setCurrentLocaleTranslator, type TranslateFn } from './failureText';

const FALLBACK = '操作失败';

const ZH = {
  uploadPaused: '技能上传已临时暂停，请稍后重试。',
  dirMissing: '技能目录已不存在，可能已被删除或移动。',
  notADir: '技能路径不是目录，无法读取。',
  linkBroken: '技能链接已失效，它指向的目录不存在。',
  dirUnreadable: '技能目录暂时无法读取，请检查权限或磁盘连接。',
  network: '无法连接云端服务，请检查网络后重试。',
  desktopOnly: '此功能仅在 Quillmere 桌面应用中可用，请在应用中打开。',
  timeout: '请求超时，请检查网络后重试。',
};

const EN: Record<string, string> = {
  'errors.uploadPaused': 'Skill uploads are temporarily paused. Try again later.',
  'errors.skillDirMissing': 'The skill folder no longer exists.',
  'errors.network': 'Could not connect to the cloud service. Check your network and try again.',
  'errors.timeout': 'The request timed out.',
};
const enUS: TranslateFn = (key) => EN[key] ?? `[${key}]`;

function named(name: string, message: string): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}

let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  setCurrentLocaleTranslator(null);
  vi.restoreAllMocks();
});

describe('sanitizedFailureText without a translation function', () => {
  it.each<[string, unknown, string]>([
    // Back-end command errors arrive as strings and are never shown as such.
    ['a plain back-end sentence', '库记录不存在', FALLBACK],
    ['a back-end sentence with a path', '技能目录读取失败: /home/u/.agents/skills/x', FALLBACK],
    ['a string that reads like a network failure', 'Failed to fetch', FALLBACK],
    ['an empty string', '', FALLBACK],

    // Coded skill-folder errors, from the back end or raised in the page.
    ['dir-missing with a path', 'dir-missing: /home/u/.agents/skills/demo', ZH.dirMissing],
    ['not-a-dir with a drive path', 'not-a-dir: C:\\Users\\u\\demo', ZH.notADir],
    ['link-broken', 'link-broken: /Users/u/demo', ZH.linkBroken],
    ['dir-unreadable with surrounding blanks', '  dir-unreadable: permission denied  ', ZH.dirUnreadable],
    ['a code as an Error message', new Error('dir-missing: /tmp/x'), ZH.dirMissing],
    ['an unknown code', 'skill-missing: /tmp/x', FALLBACK],
    ['a known code in upper case', 'Dir-Missing: /tmp/x', FALLBACK],
    ['a known code not at the start', 'failed: dir-missing: /tmp/x', FALLBACK],

    ['paused uploads (string)', 'BLOB_UPLOAD_DISABLED', ZH.uploadPaused],
    ['paused uploads (Error with detail)', new Error('BLOB_UPLOAD_DISABLED: maintenance'), ZH.uploadPaused],

    // Error objects whose message might leak something.
    ['bearer in any case', new Error('Authorization: BEARER abc.def'), FALLBACK],
    ['api key with an underscore', new Error('missing API_KEY'), FALLBACK],
    ['access token with a hyphen', new Error('access-token expired'), FALLBACK],
    ['refresh token with a blank', new Error('no Refresh Token stored'), FALLBACK],
    ['secret key written together', new Error('bad secretkey'), FALLBACK],
    ['password', new Error('Password rejected'), FALLBACK],
    ['private key', new Error('cannot parse Private Key'), FALLBACK],
    ['私钥', new Error('私钥无效'), FALLBACK],
    ['密钥', new Error('密钥错误'), FALLBACK],
    ['a home path after a blank', new Error('cannot open /home/alice/notes'), FALLBACK],
    ['a macOS user path in parentheses', new Error('denied (/Users/alice/x)'), FALLBACK],
    ['a quoted temporary path', new Error('missing "/tmp/upload-1"'), FALLBACK],
    ['a path at the very start', new Error('/etc/passwd missing'), FALLBACK],
    ['a drive path with backslashes', new Error('无法写入D:\\skills\\demo'), FALLBACK],
    ['a drive path with a slash', new Error('see c:/data'), FALLBACK],
    ['a file URL', new Error('cannot load file:///x'), FALLBACK],

    // Not sensitive: the words must stand alone, and only these roots count.
    ['a word that merely starts with password', new Error('passwordless sign-in is off'), 'passwordless sign-in is off'],
    ['a path under a root not in the list', new Error('cannot open /usr/share/x'), 'cannot open /usr/share/x'],
    ['a web address', new Error('see https://example.com/help'), 'see https://example.com/help'],

    ['an AbortError by name', named('AbortError', 'whatever'), ZH.network],
    ['an abort DOMException', new DOMException('The user aborted a request.', 'AbortError'), ZH.network],
    ['a signal abort', new Error('signal is aborted without reason'), ZH.network],
    ['an aborted operation', new Error('The operation was aborted.'), ZH.network],
    ['an aborted fetch', new Error('Fetch is aborted'), ZH.network],
    ['failed to fetch', new TypeError('Failed to fetch'), ZH.network],
    ['load failed', new TypeError('Load failed'), ZH.network],
    ['a NetworkError', new TypeError('NetworkError when attempting to fetch resource.'), ZH.network],

    ['the missing invoke bridge', new TypeError("Cannot read properties of undefined (reading 'invoke')"), ZH.desktopOnly],
    ['the missing host object', new Error('window.__QUILLMERE__ is undefined'), ZH.desktopOnly],

    ['a timeout', new Error('Request timeout after 30000 ms'), ZH.timeout],
    ['timed out', new Error('connection timed out'), ZH.timeout],
    ['超时', new Error('请求超时'), ZH.timeout],

    // Order of the checks.
    ['sensitive beats timeout', new Error('bearer request timed out'), FALLBACK],
    ['network beats timeout', new Error('Failed to fetch (timeout)'), ZH.network],

    ['any other message is shown', new Error('  云端返回了未知状态  '), '云端返回了未知状态'],
    ['an error-like object', { message: 'quota exceeded' }, 'quota exceeded'],
    ['an Error without a message', new Error('   '), FALLBACK],
    ['null', null, FALLBACK],
    ['undefined', undefined, FALLBACK],
    ['a number', 404, FALLBACK],
  ])('%s', (_name, error, expected) => {
    expect(sanitizedFailureText(error, FALLBACK)).toBe(expected);
  });
});

describe('sanitizedFailureText and the locale', () => {
  it('uses the translation function it is given for every fixed text', () => {
    expect(sanitizedFailureText('dir-missing: /x', FALLBACK, enUS)).toBe(EN['errors.skillDirMissing']);
    expect(sanitizedFailureText('BLOB_UPLOAD_DISABLED', FALLBACK, enUS)).toBe(EN['errors.uploadPaused']);
    expect(sanitizedFailureText(new TypeError('Failed to fetch'), FALLBACK, enUS)).toBe(EN['errors.network']);
    expect(sanitizedFailureText(new Error('timed out'), FALLBACK, enUS)).toBe(EN['errors.timeout']);
  });

  it('without one, explains folder codes in the current locale but keeps the others in Chinese', () => {
    setCurrentLocaleTranslator(enUS);

    expect(sanitizedFailureText('dir-missing: /x', FALLBACK)).toBe(EN['errors.skillDirMissing']);
    expect(sanitizedFailureText('BLOB_UPLOAD_DISABLED', FALLBACK)).toBe(ZH.uploadPaused);
    expect(sanitizedFailureText(new TypeError('Failed to fetch'), FALLBACK)).toBe(ZH.network);
  });

  it('returns the caller fallback untranslated', () => {
    expect(sanitizedFailureText('库记录不存在', 'Could not remove the skill', enUS)).toBe('Could not remove the skill');
  });
});

it('logs the original error before hiding it', () => {
  const error = new Error('Bearer abc');

  sanitizedFailureText(error, FALLBACK);

  expect(warn).toHaveBeenCalledWith('[orvane] sanitized failure:', error);
});
