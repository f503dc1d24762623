import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CatalogEntry, CloudWorkspace } from '../../cloud';
import { jsonAnswer, stubService } from '../../cloud/client/testService';
import '../../i18n';
import { ToastProvider } from '../../ui';
import { resetTooltipWarmUpForTests } from '../../ui/Tooltip';
import type { CardAction } from '../../ui/SkillCard';
import { CloudSkillGrid } from './CloudSkillGrid';
import { CloudDetailRenderer, type CloudDetailView } from './cloudDetail';
import type { InstalledTarget } from './installedTargets';
import { personalSkillRules, spaceSkillActions, teamSkillRules, type SpaceSkillActions, type SpaceSkillRules } from './skillActions';
import { CloudSkillDetailDialog } from './SpaceDialogs';

const ME = 'user-me';

// The detail lays out only the page's parts here: the skill needs little more than its ids.
const entry = {
  skill: { id: 's1', workspaceId: 'ws', name: 'Cloud Notes', tags: [], createdByUserId: 'someone-else' },
  latestVersion: null,
  installations: [],
} as unknown as CatalogEntry;

const claude: InstalledTarget = { key: 'agent:claude', kind: 'agent', toolType: 'claude', name: 'Claude Code', deploymentIds: ['d1'] };
const project: InstalledTarget = { key: 'project:/work/site', kind: 'project', toolType: null, name: 'site', deploymentIds: ['d2'] };

const trial = (overrides: Partial<CardAction> = {}) => {
  const onClick = vi.fn();
  return {
    onClick,
    action: (): CardAction => ({ label: 'Try', tone: 'primary', busy: false, disabled: false, disabledReason: null, onClick, ...overrides }),
  };
};

function flows(trialAction = trial().action) {
  return {
    install: vi.fn(),
    removeTarget: vi.fn(),
    share: vi.fn(),
    trial: trialAction,
    editInfo: vi.fn(),
    publishToTeam: vi.fn(),
    remove: vi.fn(),
  };
}

// The application hands in the full detail dialog; here its header parts are laid out plainly.
const renderView = (view: CloudDetailView) => (
  <header className="skill-detail__header">
    {view.titleActions}
    {view.targets}
    {view.actions}
  </header>
);

function showDetail(actions: SpaceSkillActions, targets: InstalledTarget[] = [], busyTargetKey: string | null = null) {
  return render(
    <ToastProvider>
      <CloudDetailRenderer.Provider value={renderView}>
        <CloudSkillDetailDialog
          kind="personal"
          entry={entry}
          actions={actions}
          targets={targets}
          busyTargetKey={busyTargetKey}
          onClose={() => undefined}
        />
      </CloudDetailRenderer.Provider>
    </ToastProvider>,
  );
}

const workspace = (role: string, workspaceType: string) => ({ role, workspaceType }) as unknown as CloudWorkspace;
const header = () => document.querySelector('.skill-detail__header') as HTMLElement;
const headerButtons = () =>
  within(header())
    .queryAllByRole('button')
    .map((button) => button.textContent?.trim())
    .filter((label) => label && label !== '');

beforeEach(() => {
  // The detail asks for the skill's versions and reads nothing else in these cases.
  stubService(() => jsonAnswer([]));
  resetTooltipWarmUpForTests();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the cloud detail of a space skill', () => {
  const cases: Array<{ name: string; rules: SpaceSkillRules; shown: string[] }> = [
    {
      name: 'personal space, with a team to publish to',
      rules: personalSkillRules(true),
      shown: ['分享安装链接', '编辑信息', '使用技能', '发布至团队', '移出空间'],
    },
    { name: 'personal space, no team', rules: personalSkillRules(false), shown: ['分享安装链接', '编辑信息', '使用技能', '移出空间'] },
    { name: 'team owner', rules: teamSkillRules(workspace('owner', 'team'), ME), shown: ['分享安装链接', '编辑信息', '使用技能', '移出空间'] },
    {
      name: 'team member, a skill of another',
      rules: teamSkillRules(workspace('member', 'team'), ME),
      shown: ['分享安装链接', '编辑信息', '使用技能'],
    },
    { name: 'creator space viewer', rules: teamSkillRules(workspace('viewer', 'creator'), ME), shown: [] },
  ];

  it.each(cases)('offers what the page and role allow: $name', ({ rules, shown }) => {
    showDetail(spaceSkillActions(rules, flows()));
    const all = ['分享安装链接', '编辑信息', '使用技能', '发布至团队', '移出空间'];
    const present = headerButtons();
    for (const label of all) expect(present.includes(label), label).toBe(shown.includes(label));
  });

  it('reaches the same flows from its buttons as the card does', () => {
    const spies = flows();
    const actions = spaceSkillActions(personalSkillRules(true), spies);
    showDetail(actions, [claude, project]);
    fireEvent.click(screen.getByRole('button', { name: '分享安装链接' }));
    fireEvent.click(screen.getByRole('button', { name: '编辑信息' }));
    fireEvent.click(screen.getByRole('button', { name: '发布至团队' }));
    fireEvent.click(screen.getByRole('button', { name: '移出空间' }));
    const strip = within(document.querySelector('.space-detail__targets') as HTMLElement);
    fireEvent.click(strip.getByRole('button', { name: '移除 Claude Code 的部署' }));
    fireEvent.click(strip.getByRole('button', { name: '安装到其他工具和项目' }));
    expect(spies.share).toHaveBeenCalledWith(entry);
    expect(spies.editInfo).toHaveBeenCalledWith(entry);
    expect(spies.publishToTeam).toHaveBeenCalledWith(entry);
    expect(spies.remove).toHaveBeenCalledWith(entry);
    expect(spies.removeTarget).toHaveBeenCalledWith(entry, claude);
    expect(spies.install).toHaveBeenCalledWith(entry);

    // The card, fed by the same set as the pages feed it, calls the very same functions.
    spies.removeTarget.mockClear();
    spies.install.mockClear();
    render(
      <CloudSkillGrid
        entries={[entry]}
        variant="cloud-personal"
        menuLabel="More"
        busyTargetKey={null}
        partsOf={() => ({ badges: [], targets: [claude], menu: [] })}
        onRemoveTarget={actions.removeTarget}
        onAddTarget={actions.install}
        onOpen={() => undefined}
      />,
    );
    const card = within(document.querySelector('article.skill-card') as HTMLElement);
    fireEvent.click(card.getByRole('button', { name: '移除 Claude Code 的部署' }));
    fireEvent.click(card.getByRole('button', { name: '安装到其他工具和项目' }));
    expect(spies.removeTarget).toHaveBeenCalledWith(entry, claude);
    expect(spies.install).toHaveBeenCalledWith(entry);
  });

  it('shows the target being removed as busy, the agent logo or initial, the folder icon on a project, and no caption', () => {
    const codex: InstalledTarget = { key: 'agent:codex', kind: 'agent', toolType: 'codex', name: 'Codex', deploymentIds: ['d3'] };
    showDetail(spaceSkillActions(personalSkillRules(false), flows()), [claude, codex, project], `${entry.skill.id}:${claude.key}`);
    const strip = document.querySelector('.space-detail__targets') as HTMLElement;
    expect(strip.querySelector('[data-key="agent:codex"] img.cloud-install-chip__logo')?.getAttribute('src')).toMatch(/^data:image\/svg\+xml/);
    // An agent the logo table does not know shows its initial instead of an empty chip.
    expect(strip.querySelector('[data-key="agent:claude"] .cloud-install-chip__letter')?.textContent).toBe('C');
    expect((within(strip).getByRole('button', { name: '移除 Claude Code 的部署' }) as HTMLButtonElement).disabled).toBe(true);
    expect((within(strip).getByRole('button', { name: '移除 site 的部署' }) as HTMLButtonElement).disabled).toBe(false);
    expect(strip.querySelector('[data-key="project:/work/site"] .icon-wenjianjia')).not.toBeNull();
    expect(strip.querySelector('.cloud-install-chips__label')).toBeNull();
  });

  it('keeps a trial that cannot run inert, with its reason as the tooltip', () => {
    vi.useFakeTimers();
    const blocked = trial({ disabled: true, disabledReason: '该技能包含脚本或大资源，需安装后使用。' });
    showDetail(spaceSkillActions(personalSkillRules(false), flows(blocked.action)));
    const button = screen.getByRole('button', { name: '使用技能' });
    fireEvent.click(button);
    expect(blocked.onClick).not.toHaveBeenCalled();
    fireEvent.pointerEnter(button, { pointerType: 'mouse' });
    act(() => vi.advanceTimersByTime(499));
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('tooltip').textContent).toBe('该技能包含脚本或大资源，需安装后使用。');
  });

  it('runs a trial that can run, hints what it does, and is disabled while it runs', () => {
    vi.useFakeTimers();
    const ready = trial();
    const { unmount } = showDetail(spaceSkillActions(personalSkillRules(false), flows(ready.action)));
    const button = screen.getByRole('button', { name: '使用技能' });
    fireEvent.pointerEnter(button, { pointerType: 'mouse' });
    act(() => vi.advanceTimersByTime(500));
    expect(screen.getByRole('tooltip').textContent).toBe('复制试用指令，粘贴到智能体对话框即可直接试用，无需安装。');
    fireEvent.click(button);
    expect(ready.onClick).toHaveBeenCalledTimes(1);
    unmount();

    showDetail(spaceSkillActions(personalSkillRules(false), flows(trial({ busy: true }).action)));
    expect((screen.getByRole('button', { name: '使用技能' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('the version list of a space skill', () => {
  const showVersions = () =>
    render(
      <ToastProvider>
        <CloudDetailRenderer.Provider value={(view) => <section className="versions">{view.versions}</section>}>
          <CloudSkillDetailDialog
            kind="team"
            entry={entry}
            actions={spaceSkillActions(personalSkillRules(false), flows())}
            targets={[]}
            busyTargetKey={null}
            onClose={() => undefined}
          />
        </CloudDetailRenderer.Provider>
      </ToastProvider>,
    );
  const versionsText = () => document.querySelector('.versions')?.textContent;

  it('reports a failed listing and stops showing it as loading', async () => {
    stubService(() => jsonAnswer({ error: { code: 'NOT_FOUND', message: 'skill not found' } }, 404));
    showVersions();
    expect(versionsText()).toBe('正在读取技能详情…');
    await screen.findByText('读取技能详情失败。', { selector: '.versions p' });
    expect(document.querySelectorAll('.ui-toast__message')).toHaveLength(1);
  });

  it('lists the versions it got, newest first', async () => {
    const version = (id: string, versionNo: number, createdAt: string) => ({ id, versionNo, createdAt, releaseNotes: null });
    stubService(() => jsonAnswer([version('v1', 1, '2024-01-01T00:00:00Z'), version('v2', 2, '2024-02-01T00:00:00Z')]));
    showVersions();
    await screen.findByText('v 2');
    expect([...document.querySelectorAll('.skill-detail__version-no')].map((node) => node.textContent)).toEqual(['v 2', 'v 1']);
    expect(document.querySelectorAll('.ui-toast__message')).toHaveLength(0);
  });
});
