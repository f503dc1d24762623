import { act, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { answerJson, installHost, removeHost, stubIpc } from '../../bridge/testHost';
import '../../i18n';
import { useDetectedAgentsStore, useNavigationStore, useSettingsStore, useSkillsStore } from '../../stores';
import { libraryView } from '../../stores/fixtures.testing';
import { ToastProvider } from '../../ui';
import { DeviceSkillsPage } from './DeviceSkillsPage';

afterEach(() => {
  vi.unstubAllGlobals();
  removeHost();
  useSkillsStore.getState().setLibraryViews([]);
  useDetectedAgentsStore.setState({ detectedAgents: [] });
});

describe('device page header', () => {
  it('folds away while the list scrolls down, comes back when it scrolls up, and starts unfolded for another view', async () => {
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
    act(() => useNavigationStore.setState({ selectedAgent: 'codex' }));
    expect(document.querySelector('.page-header')?.closest('.ui-scroll-collapse')?.classList.contains('ui-scroll-collapse--collapsed')).toBe(false);
  });
});
