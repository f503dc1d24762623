import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { answerJson, installHost, removeHost, stubIpc } from '../../bridge/testHost';
import { useAuthStore } from '../../cloud';
import '../../i18n';
import { useNavigationStore } from '../../stores';
import { ToastProvider } from '../../ui';
import { AccountArea } from './AccountArea';

afterEach(() => {
  removeHost();
  useAuthStore.setState({ session: null });
});

async function mount() {
  // The foot of the sidebar also holds the update button, which asks how the program was installed.
  stubIpc((call) => answerJson(call.command === 'get_runtime_bundle_info' ? { legacyBundle: false, installer: null } : null)(call));
  const view = render(
    <ToastProvider>
      <AccountArea />
    </ToastProvider>,
  );
  await act(async () => {});
  return view;
}

describe('the settings button at the foot of the sidebar', () => {
  it('opens the settings page when signed out and no tray host answered', async () => {
    installHost({ trayHost: 'false' });
    useNavigationStore.getState().navigate({ page: 'device-skills' });
    await mount();
    fireEvent.click(screen.getByRole('button', { name: '偏好设置' }));
    expect(useNavigationStore.getState().route.page).toBe('settings');
  });

  it.each([
    ['a tray host answered', { trayHost: 'true' }],
    ['the host says nothing of a tray', {}],
  ])('is absent when %s', async (_, host) => {
    installHost(host);
    await mount();
    expect(screen.queryByRole('button', { name: '偏好设置' })).toBeNull();
  });

  it('is absent when signed in: the account menu leads to the settings', async () => {
    installHost({ trayHost: 'false' });
    useAuthStore.setState({ session: { user: { id: 'u1', displayName: 'Ann' } } } as never);
    await mount();
    expect(screen.queryByRole('button', { name: '偏好设置' })).toBeNull();
  });
});
