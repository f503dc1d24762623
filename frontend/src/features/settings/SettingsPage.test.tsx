import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost } from '../../bridge/testHost';
import { resetCloudClientForTests } from '../../cloud/client/request';
import { jsonAnswer, stubService, type SentRequest } from '../../cloud/client/testService';
import { resetTokensForTests } from '../../cloud/client/tokens';
import { useAuthStore } from '../../cloud/session/authStore';
import '../../i18n';
import { useSettingsStore } from '../../stores';
import { writeDeviceScanSources } from '../../stores/scanSources';
import { ToastProvider } from '../../ui';
import { SettingsPage } from './SettingsPage';
import { nextVersionClicks, type ClickState } from './versionClicks';

const FUTURE = '2999-01-01T00:00:00Z';

// A desktop host whose commands are answered by `commands`, and a cloud service answered by `cloud`.
function desktop(commands: Record<string, (call: SentRequest) => Response>, cloud: (request: SentRequest) => Response = () => jsonAnswer({}, 404)) {
  installHost();
  return stubService((request) => {
    if (!request.url.startsWith('ipc:')) return cloud(request);
    const command = decodeURIComponent(request.url.replace('ipc://localhost/', ''));
    return commands[command]?.(request) ?? jsonAnswer(null);
  });
}

function renderPage() {
  return render(
    <ToastProvider>
      <SettingsPage />
    </ToastProvider>,
  );
}

beforeEach(() => {
  resetTokensForTests();
  resetCloudClientForTests();
  useAuthStore.setState({ session: null });
  useSettingsStore.setState({ locale: 'zh-CN', theme: 'light', autoStart: true, autoCheckUpdate: true, autoInstallUpdate: false });
  writeDeviceScanSources([]);
  useSettingsStore.getState().syncScanSources();
});
afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
});

describe('version clicks', () => {
  it('hints at the fifth click, opens at the tenth, and starts again after a pause', () => {
    let state: ClickState = { count: 0, at: 0 };
    const hints: (number | null)[] = [];
    let opened = false;
    for (let i = 0; i < 9; i += 1) {
      const next = nextVersionClicks(state, 1000 + i * 100);
      state = next.state;
      hints.push(next.hint);
      opened ||= next.open;
    }
    expect(hints).toEqual([null, null, null, null, 5, null, null, null, null]);
    expect(opened).toBe(false);
    expect(nextVersionClicks(state, 1800 + 3001)).toMatchObject({ open: false, state: { count: 1 } });
    expect(nextVersionClicks(state, 1800 + 3000).open).toBe(true);
  });
});

describe('settings page', () => {
  it('switches the theme and rolls the start-at-login switch back when the system refuses', async () => {
    desktop({
      'plugin:autostart|is_enabled': () => jsonAnswer(true),
      'plugin:autostart|disable': () => new Response('permission denied', { status: 500 }),
      'plugin:app|version': () => jsonAnswer('0.7.4'),
    });
    renderPage();
    await act(async () => undefined);
    expect(screen.getByText('v0.7.4')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '深色' }));
    expect(useSettingsStore.getState().theme).toBe('dark');
    const autostart = screen.getByRole('switch', { name: '开机自启动' });
    expect(autostart.getAttribute('aria-checked')).toBe('true');
    await act(async () => fireEvent.click(autostart));
    expect(useSettingsStore.getState().autoStart).toBe(true);
    expect(screen.getByRole('switch', { name: '开机自启动' }).getAttribute('aria-checked')).toBe('true');
    expect(screen.getByRole('alert').textContent).toBe('无法修改开机自启动设置，请检查系统权限后重试。');
  });

  it('disables the automatic install while the automatic check is off, keeping its value', () => {
    useSettingsStore.setState({ autoInstallUpdate: true });
    renderPage();
    fireEvent.click(screen.getByRole('switch', { name: '自动检查更新' }));
    const install = screen.getByRole('switch', { name: '自动安装更新' });
    expect(install).toHaveProperty('disabled', true);
    expect(install.getAttribute('aria-checked')).toBe('true');
  });

  it('adds a project once and shows the overlap of a second add inline', async () => {
    desktop({
      'plugin:dialog|open': () => jsonAnswer('/home/u/work/app/'),
      canonicalize_scan_source_path: (call) => jsonAnswer(String((call.json as { path: string }).path).replace(/\/+$/, '')),
      configure_scan_watcher: () => jsonAnswer(1),
    });
    renderPage();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '添加项目' })));
    expect(useSettingsStore.getState().scanSources).toEqual([{ path: '/home/u/work/app', kind: 'project' }]);
    expect(screen.getByText('app')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '添加项目' })));
    expect(useSettingsStore.getState().scanSources).toHaveLength(1);
    const group = screen.getByRole('heading', { name: '项目目录' }).closest('section')!;
    expect(within(group).getByRole('alert').textContent).toBe('该项目与已添加项目的目录范围重复。');
  });

  it('refuses a blank username, sends nothing for an unchanged one, and saves a new one', async () => {
    const { sent } = desktop({}, (request) =>
      request.path === '/v1/auth/me/username'
        ? jsonAnswer({ id: 'u1', username: (request.json as { username: string }).username })
        : jsonAnswer({}, 404),
    );
    useAuthStore.getState().setSession({ accessToken: 'A', expiresAt: FUTURE, user: { id: 'u1', username: 'Ann', email: 'ann@x.com' } });
    renderPage();
    expect(screen.getByText('(ann@x.com)')).toBeTruthy();
    const edit = () => fireEvent.click(screen.getByRole('button', { name: '修改用户名' }));

    edit();
    const input = screen.getByRole('textbox', { name: '用户名' });
    expect(input.getAttribute('maxlength')).toBe('32');
    fireEvent.change(input, { target: { value: '   ' } });
    await act(async () => fireEvent.blur(input));
    expect(screen.getByText('用户名不能为空')).toBeTruthy();
    expect(screen.getByRole('textbox', { name: '用户名' })).toBeTruthy();

    fireEvent.change(input, { target: { value: ' Ann ' } });
    await act(async () => fireEvent.blur(input));
    expect(sent.filter((r) => !r.url.startsWith('ipc:'))).toHaveLength(0);

    edit();
    const again = screen.getByRole('textbox', { name: '用户名' });
    fireEvent.change(again, { target: { value: 'Ann  Lee' } });
    await act(async () => fireEvent.keyDown(again, { key: 'Enter' }));
    await act(async () => fireEvent.blur(again));
    expect(sent.filter((r) => !r.url.startsWith('ipc:')).map((r) => r.json)).toEqual([{ username: 'Ann Lee' }]);
    expect(screen.getByText('用户名已更新')).toBeTruthy();
    expect(useAuthStore.getState().session?.user.username).toBe('Ann Lee');
  });

  it('outside the desktop disables the export and keeps the built-in version', () => {
    renderPage();
    expect(screen.getByRole('button', { name: '导出诊断包' })).toHaveProperty('disabled', true);
    expect(screen.getByText('v0.1.1')).toBeTruthy();
    expect(screen.getByRole('button', { name: '立即登录' })).toBeTruthy();
  });
});
