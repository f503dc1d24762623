import { act, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { answerJson, installHost, removeHost, stubIpc } from '../../bridge/testHost';
import { useAuthStore } from '../../cloud/session/authStore';
import '../../i18n';
import { useDetectedAgentsStore, useNavigationStore, useSettingsStore, useSkillsStore } from '../../stores';
import { libraryView } from '../../stores/fixtures.testing';
import type { LibrarySkillListItem } from '../../bridge';
import { ToastProvider } from '../../ui';
import { DeviceSkillsPage } from './DeviceSkillsPage';
import { DetailDialog } from './deferredDialogs';

// The detail's dialog is fetched the first time one opens; on a loaded machine that could outlast
// the first wait for it.
beforeAll(async () => {
  await DetailDialog.preload();
});

afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
  useSkillsStore.getState().setLibraryViews([]);
  useDetectedAgentsStore.setState({ detectedAgents: [] });
  useAuthStore.getState().setSession(null);
});

describe('device page header', () => {
  it('folds away while the list scrolls down, comes back when it scrolls up, and starts unfolded at the top for another view', async () => {
    useSettingsStore.setState({ locale: 'zh-CN' });
    useNavigationStore.setState({ deviceScope: 'global', selectedAgent: null });
    installHost();
    const views = ['alpha', 'beta', 'gamma'].map((id) => libraryView({ id }));
    stubIpc((call) => answerJson(call.command === 'list_library_skills' ? views : null)(call));
    useSkillsStore.getState().setLibraryViews(views);
    const codex = {
      instanceId: 'codex',
      toolType: 'codex',
      version: null,
      adapter: 'codex',
      skillDirs: ['/home/u/.codex/skills'],
      configDir: null,
      binaryPath: null,
      detectionSources: [],
    };
    useDetectedAgentsStore.setState({ detectedAgents: [codex] });
    render(
      <ToastProvider>
        <DeviceSkillsPage />
      </ToastProvider>,
    );
    await act(async () => {});
    const region = document.querySelector('.device-skills__list-region') as HTMLElement;
    const header = document.querySelector('.page-header') as HTMLElement;
    const fold = header.closest('.ui-scroll-collapse') as HTMLElement;
    // The header with its add and refresh buttons is what folds; the list is what scrolls.
    expect(fold.contains(document.querySelector('.device-skills__add-skill'))).toBe(true);
    expect(fold.contains(region)).toBe(false);
    Object.defineProperty(region, 'scrollHeight', { value: 2000, configurable: true });
    Object.defineProperty(region, 'clientHeight', { value: 400, configurable: true });
    const scrollTo = (top: number) =>
      act(() => {
        region.scrollTop = top;
        fireEvent.scroll(region);
      });

    scrollTo(40);
    expect(fold.classList.contains('ui-scroll-collapse--collapsed')).toBe(true);
    expect(fold.hasAttribute('inert')).toBe(true);
    scrollTo(20);
    expect(fold.classList.contains('ui-scroll-collapse--collapsed')).toBe(false);

    scrollTo(120);
    expect(fold.classList.contains('ui-scroll-collapse--collapsed')).toBe(true);
    const backToTop = vi.fn();
    region.scrollTo = backToTop as typeof region.scrollTo;
    act(() => useNavigationStore.setState({ selectedAgent: 'codex' }));
    expect(backToTop).toHaveBeenCalledWith({ top: 0 });
    expect(document.querySelector('.page-header')?.closest('.ui-scroll-collapse')?.classList.contains('ui-scroll-collapse--collapsed')).toBe(false);
  });
});

describe('device detail actions', () => {
  const attribution = (workspaceType: string) => ({
    librarySkillId: 'kit',
    ownerUserId: 'u1',
    cloudSkillId: 'cs-kit',
    workspaceId: 'ws1',
    workspaceType,
    baseVersion: 'v1',
    baseHash: 'h1',
    latestCloudVersion: 'v1',
    latestCloudHash: 'h1',
    listingHash: null,
    createdAt: '',
    updatedAt: '',
  });

  it.each([
    ['a local skill with changes to upload', { actionState: 'can_upload', source: 'local' }, ['上传']],
    ['an uploaded skill edited here', { actionState: 'can_upload', source: 'personal', attribution: attribution('personal') }, ['解除绑定', '提交']],
    [
      'an uploaded skill with a newer cloud version',
      { actionState: 'can_update', source: 'personal', attribution: attribution('personal') },
      ['解除绑定', '更新'],
    ],
    ['an uploaded skill in step with the cloud', { actionState: 'idle', source: 'personal', attribution: attribution('personal') }, ['解除绑定']],
  ])('%s: the detail offers the cloud actions of its state', async (_case, fields, offered) => {
    const view = libraryView({ id: 'kit', ...fields } as Partial<LibrarySkillListItem> & { id: string });
    await openDetailOf([view]);
    expect(cloudActions()).toEqual(offered);
  });

  it('follows its skill after a flow changes it, reloading quietly, and keeps what it showed when that reload fails', async () => {
    const personal = { source: 'personal', attribution: attribution('personal') } as const;
    const views = [libraryView({ id: 'kit', actionState: 'idle', ...personal } as Partial<LibrarySkillListItem> & { id: string })];
    const ipc = await openDetailOf(views);
    const inspections = () => ipc.calls.filter((call) => call.command === 'inspect_skill_manifest').length;
    expect(cloudActions()).toEqual(['解除绑定']);

    // A newer cloud version is seen: the page's records change under the open detail.
    views[0] = { ...views[0]!, actionState: 'can_update' };
    act(() => useSkillsStore.getState().setLibraryViews([...views]));
    await waitFor(() => expect(cloudActions()).toEqual(['解除绑定', '更新']));
    expect(inspections()).toBe(2);
    expect(document.querySelector('.device-skills__loading')).toBeNull();

    manifestFails = true;
    views[0] = { ...views[0]!, actionState: 'can_upload' };
    act(() => useSkillsStore.getState().setLibraryViews([...views]));
    await waitFor(() => expect(inspections()).toBe(3));
    await act(async () => {});
    expect(cloudActions()).toEqual(['解除绑定', '更新']);
    expect(document.querySelectorAll('.ui-toast')).toHaveLength(0);
  });
});

let manifestFails = false;

// Opens the detail of the first skill of the page, signed in; the library answers with the given views.
async function openDetailOf(views: LibrarySkillListItem[]) {
  manifestFails = false;
  useSettingsStore.setState({ locale: 'zh-CN' });
  useNavigationStore.setState({ deviceScope: 'global', selectedAgent: null });
  installHost();
  useAuthStore.getState().setSession({ accessToken: 'AT', expiresAt: '2999-01-01T00:00:00Z', user: { id: 'u1' } });
  const manifest = { rootPath: '/lib/kit', contentHash: 'h1', totalSize: 4, files: [] };
  const ipc = stubIpc((call) => {
    if (call.command === 'inspect_skill_manifest' && manifestFails) return new Response('folder gone', { status: 500 });
    return answerJson(call.command === 'list_library_skills' ? views : call.command === 'inspect_skill_manifest' ? manifest : null)(call);
  });
  useSkillsStore.getState().setLibraryViews([...views]);
  render(
    <ToastProvider>
      <DeviceSkillsPage />
    </ToastProvider>,
  );
  await act(async () => {});
  fireEvent.click(document.querySelector('.skill-card') as HTMLElement);
  await waitFor(() => expect(document.querySelector('.skill-detail__header')).not.toBeNull());
  return ipc;
}

// The cloud actions in the open detail's header, in order.
const cloudActions = () =>
  [...(document.querySelector('.skill-detail__header') as HTMLElement).querySelectorAll('button')]
    .map((button) => button.textContent)
    .filter((label) => ['解除绑定', '更新', '提交', '上传'].includes(label ?? ''));
