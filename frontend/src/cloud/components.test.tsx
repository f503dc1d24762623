import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost } from '../bridge/testHost';
import '../i18n';
import { useSettingsStore } from '../stores';
import { ToastProvider } from '../ui';
import { AccountMenu } from './account/AccountMenu';
import { cloudJson, resetCloudClientForTests } from './client/request';
import { jsonAnswer, stubService, type SentRequest } from './client/testService';
import { resetTokensForTests } from './client/tokens';
import { ErrorReportDialog } from './errors/ErrorReportDialog';
import { recordRequestEvent, resetErrorMemoryForTests } from './errors/events';
import { useErrorPrompt, type ShowErrorPrompt } from './errors/useErrorPrompt';
import { useAuthStore } from './session/authStore';
import { installSessionHooks } from './session/session';
import { SignInForm } from './session/SignInForm';

const FUTURE = '2999-01-01T00:00:00Z';

beforeEach(() => {
  resetTokensForTests();
  resetCloudClientForTests();
  resetErrorMemoryForTests();
  installSessionHooks();
  useAuthStore.setState({ session: null });
  useSettingsStore.setState({ locale: 'zh-CN' });
  vi.spyOn(navigator, 'language', 'get').mockReturnValue('zh-CN');
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  removeHost();
});

function desktopService(cloud: (request: SentRequest) => Response | Promise<Response>) {
  installHost();
  return stubService((request) => (request.url.startsWith('ipc:') ? jsonAnswer(null) : cloud(request)));
}

describe('sign-in form', () => {
  it('sends the code to the full phone number, fills the development code, and signs in on Enter', async () => {
    const { sent } = desktopService((request) => {
      if (request.path === '/v1/auth/verification-code') return jsonAnswer({ retryAfterSeconds: 60, developmentCode: '123456' });
      if (request.path === '/v1/auth/verification-session')
        return jsonAnswer({ accessToken: 'A', refreshToken: 'R', expiresAt: FUTURE, user: { id: 'u1', username: 'Ann' } });
      return jsonAnswer({}, 404);
    });
    const done = vi.fn();
    render(
      <ToastProvider>
        <SignInForm onAuthenticated={done} />
      </ToastProvider>,
    );
    fireEvent.change(screen.getByRole('textbox', { name: '手机号' }), { target: { value: '13800138000' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '获取验证码' })));
    const code = screen.getByPlaceholderText('请输入验证码') as HTMLInputElement;
    expect(code.value).toBe('123456');
    expect(screen.getByRole('button', { name: '60 秒后重发' })).toHaveProperty('disabled', true);
    await act(async () => fireEvent.submit(code.form!));
    expect(done).toHaveBeenCalledTimes(1);
    const cloud = sent.filter((r) => !r.url.startsWith('ipc:'));
    expect(cloud.map((r) => r.json)).toEqual([
      { channel: 'phone', target: '+8613800138000' },
      { channel: 'phone', target: '+8613800138000', code: '123456' },
    ]);
    expect(useAuthStore.getState().session?.user.username).toBe('Ann');
  });

  it('shows the network text above the submit button when the service cannot be reached, and sends nothing for an invalid number', async () => {
    const { sent } = desktopService(() => {
      throw new TypeError('Load failed');
    });
    render(
      <ToastProvider>
        <SignInForm onAuthenticated={vi.fn()} />
      </ToastProvider>,
    );
    const phone = screen.getByRole('textbox', { name: '手机号' });
    fireEvent.change(phone, { target: { value: '123' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '获取验证码' })));
    expect(screen.getByText('请输入有效的手机号')).toBeTruthy();
    expect(sent.filter((r) => !r.url.startsWith('ipc:'))).toHaveLength(0);

    fireEvent.change(phone, { target: { value: '13800138000' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '获取验证码' })));
    const alert = screen.getByRole('alert');
    expect(within(alert).getByText('无法连接云端服务，请检查网络后重试。')).toBeTruthy();
    expect(alert.compareDocumentPosition(screen.getByRole('button', { name: '立即登录' })) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});

describe('account menu', () => {
  it('asks for sign-in when signed out', () => {
    const ask = vi.fn();
    render(
      <ToastProvider>
        <AccountMenu onRequestAuthentication={ask} onJoinTeam={vi.fn()} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: '点击登录' }));
    expect(ask).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('is driven by the keyboard: arrows open and move, the language submenu, Escape and Tab', () => {
    desktopService(() => jsonAnswer({}));
    useAuthStore.getState().setSession({ accessToken: 'A', expiresAt: FUTURE, user: { id: 'u1', phone: '+8613800138000' } });
    render(
      <ToastProvider>
        <AccountMenu onRequestAuthentication={vi.fn()} onJoinTeam={vi.fn()} />
      </ToastProvider>,
    );
    const trigger = screen.getByRole('button', { name: '用户8000' });
    fireEvent.keyDown(trigger, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toContain('加入团队');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    expect(document.activeElement?.textContent).toBe('退出登录');
    fireEvent.keyDown(document.activeElement!, { key: 'Home' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement?.textContent).toContain('语言');
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowRight' });
    expect(document.activeElement?.getAttribute('aria-checked')).toBe('true');
    expect(document.activeElement?.textContent).toBe('简体中文');
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(document.activeElement?.textContent).toContain('语言');
    expect(screen.queryByRole('menu', { name: '语言' })).toBeNull();
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowRight' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    fireEvent.click(document.activeElement!);
    expect(useSettingsStore.getState().locale).toBe('en-US');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '用户8000' }));

    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });

  it('confirms before signing out and then shows the sign-in entry', () => {
    desktopService(() => jsonAnswer({}));
    useAuthStore.getState().setSession({ accessToken: 'A', refreshToken: 'R', expiresAt: FUTURE, user: { id: 'u1', username: 'Ann' } });
    render(
      <ToastProvider>
        <AccountMenu onRequestAuthentication={vi.fn()} onJoinTeam={vi.fn()} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Ann' }));
    fireEvent.click(screen.getByRole('menuitem', { name: '退出登录' }));
    expect(screen.getByText('退出会结束当前登录状态，本地数据不会受影响。')).toBeTruthy();
    const dialog = screen.getByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: '退出登录' }));
    expect(screen.getByRole('button', { name: '点击登录' })).toBeTruthy();
    expect(useAuthStore.getState().session).toBeNull();
  });
});

describe('error prompt and report', () => {
  let prompt: ShowErrorPrompt;
  function Capture() {
    prompt = useErrorPrompt();
    return null;
  }

  function renderPrompt() {
    render(
      <ToastProvider>
        <Capture />
        <ErrorReportDialog />
      </ToastProvider>,
    );
  }

  it('offers a report for a server failure and sends it with the recent requests', async () => {
    const { sent } = desktopService((request) => {
      if (request.path === '/v1/client-error-reports') return jsonAnswer({ reportId: 'rep1' });
      return jsonAnswer({ code: 'INTERNAL_ERROR', message: 'boom' }, 500);
    });
    renderPrompt();
    for (let i = 0; i < 6; i += 1)
      recordRequestEvent({ requestId: `old${i}`, method: 'GET', path: '/v1/x', durationMs: 1, outcome: 'network_error' });
    let failure: unknown;
    await act(async () => {
      failure = await cloudJson('/v1/auth/me/username', { method: 'PATCH', body: '{}' }).catch((error: unknown) => error);
    });
    act(() => void prompt(failure, 'fallback', { flow: 'username-save' }));
    const toast = screen.getByRole('alert');
    expect(within(toast).getByText('服务器暂时无法处理请求，请稍后重试')).toBeTruthy();
    fireEvent.click(within(toast).getByRole('button', { name: '反馈此问题' }));
    const dialog = screen.getByRole('dialog', { name: '反馈错误' });
    expect(within(dialog).getByText('INTERNAL_ERROR')).toBeTruthy();
    fireEvent.change(within(dialog).getByRole('textbox'), { target: { value: '  it broke  ' } });
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: '发送反馈' })));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('已收到反馈，感谢！')).toBeTruthy();
    const report = sent.find((r) => r.path === '/v1/client-error-reports')?.json as Record<string, unknown>;
    expect(report).toMatchObject({
      schema: 1,
      userNote: 'it broke',
      event: { code: 'INTERNAL_ERROR', category: 'server', httpStatus: 500, flow: 'username-save' },
    });
    expect((report.recentRequests as { requestId: string }[]).map((r) => r.requestId)).toHaveLength(5);
    expect((report.recentRequests as { status?: number }[])[0]?.status).toBe(500);
  });

  // A failure the user cannot mend stays three times as long as a plain prompt, so that there is
  // time to report it; one the user can mend goes with the toast's default duration.
  it.each([
    [500, 12000, { code: 'INTERNAL_ERROR', message: 'boom' }],
    [404, 4200, { code: 'NOT_FOUND', message: '不存在' }],
  ])('a %i failure is prompted for %i ms', async (status, durationMs, body) => {
    desktopService(() => jsonAnswer(body, status));
    renderPrompt();
    let failure: unknown;
    await act(async () => {
      failure = await cloudJson('/v1/conflicts').catch((error: unknown) => error);
    });
    vi.useFakeTimers();
    try {
      act(() => void prompt(failure, 'fallback'));
      act(() => vi.advanceTimersByTime(durationMs - 1));
      expect(screen.queryByRole('alert')).not.toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(screen.queryByRole('alert')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows a user failure without a report action', async () => {
    desktopService(() => jsonAnswer({ code: 'NOT_FOUND', message: '不存在' }, 404));
    renderPrompt();
    let failure: unknown;
    await act(async () => {
      failure = await cloudJson('/v1/conflicts').catch((error: unknown) => error);
    });
    act(() => void prompt(failure, 'fallback'));
    expect(within(screen.getByRole('alert')).queryByRole('button', { name: '反馈此问题' })).toBeNull();
  });
});
