// Member and settings management of one team or creator workspace: the invitation row, the
// member list with its role menus and confirmations, the workspace's name, description, storage
// and disbanding, and the invitation poster.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  UpgradeRequiredApiError,
  cloudApi,
  useErrorPrompt,
  useTeamAvatarUpload,
  useUserAvatar,
  WorkspaceAvatar,
  useWorkspaceActions,
  userDisplayName,
  type CloudInvitation,
  type CloudMember,
  type CloudWorkspace,
  type WorkspaceRole,
} from '../../cloud';
import { useTranslation } from '../../i18n';
import { useSystemPhase } from '../../stores';
import { Button, Dialog, DropdownSelect, FilterTabs, PromptDialog, useToast } from '../../ui';
import { InvitePosterDialog } from './InvitePosterDialog';
import { membersUsage, storageFigures } from './invitation';
import { MemberMenu, type MemberMenuItem } from './MemberMenu';
import { memberMenu, type TeamMembers } from './useTeamMembers';

type RoleKey = 'teamSkills.roleOwner' | 'teamSkills.roleAdmin' | 'teamSkills.roleMember' | 'teamSkills.roleViewer';
const roleKey = (role: string) => `teamSkills.role${role.charAt(0).toUpperCase()}${role.slice(1)}` as RoleKey;
const INVITE_ROLES = new Set<WorkspaceRole>(['admin', 'member', 'viewer']);

interface Quota {
  maxMembers: number;
  spaceBytes: number;
  maxSpaceBytes: number;
  source: string | null;
}

function MemberRow({ member, workspace, userId, members }: { member: CloudMember; workspace: CloudWorkspace; userId: string; members: TeamMembers }) {
  const { t } = useTranslation();
  const avatar = useUserAvatar(member.avatarUrl, member.userId);
  const name = userDisplayName(member) || t('teamSkills.memberFallback');
  const roleLabel = t(roleKey(member.role));
  const menu = memberMenu(workspace.role, userId, member, workspace.isDefault);
  const busy = members.busy === member.userId;
  let control = <span className="team-manage__role">{roleLabel}</span>;
  if (menu.kind === 'manage') {
    const items: MemberMenuItem[] = menu.roles.map((role) => ({
      label: t(roleKey(role)),
      checked: member.role === role,
      disabled: busy,
      onSelect: () => {
        if (member.role !== role) void members.changeRole(member, role);
      },
    }));
    if (menu.transfer)
      items.push({ label: t('teamSkills.transferOwner'), separatorBefore: true, disabled: busy, onSelect: () => members.setPendingTransfer(member) });
    items.push({
      label: t('teamSkills.removeMember'),
      danger: true,
      separatorBefore: !menu.transfer,
      disabled: busy,
      onSelect: () => members.setPendingRemoval(member),
    });
    control = <MemberMenu triggerLabel={roleLabel} accessibleName={t('teamSkills.changeMemberRole', { name })} items={items} />;
  } else if (menu.kind === 'self') {
    control = (
      <MemberMenu
        triggerLabel={roleLabel}
        accessibleName={t('teamSkills.changeMemberRole', { name })}
        items={[
          { label: t('teamSkills.leaveSpace'), danger: true, disabled: members.busy === 'leave', onSelect: () => members.setPendingLeave(true) },
        ]}
      />
    );
  }
  return (
    <li className="team-manage__member" data-user-id={member.userId}>
      <img className="team-manage__avatar" src={avatar.url} alt="" aria-hidden="true" />
      <span className="team-manage__name">{name}</span>
      {control}
    </li>
  );
}

function expiryDate(value: string | null): string {
  if (!value) return '';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return '';
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function TeamManageDialog({
  workspace,
  userId,
  members,
  refreshWorkspaces,
  onDisbanded,
}: {
  workspace: CloudWorkspace;
  userId: string;
  members: TeamMembers;
  refreshWorkspaces: (selectId?: string) => Promise<void>;
  onDisbanded: () => void;
}) {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const showErrorPrompt = useErrorPrompt();
  const phase = useSystemPhase(cloudApi.getSystemPhase, userId);
  const [tab, setTab] = useState<'members' | 'settings'>('members');
  const defaultRole: WorkspaceRole = workspace.workspaceType === 'creator' ? 'viewer' : 'member';
  const [inviteRole, setInviteRole] = useState<WorkspaceRole>(defaultRole);
  const [invitation, setInvitation] = useState<CloudInvitation | null>(null);
  const [poster, setPoster] = useState<CloudInvitation | null>(null);
  const [inviteBusy, setInviteBusy] = useState(false);
  const [inviteLoading, setInviteLoading] = useState(false);
  const [quota, setQuota] = useState<Quota | null>(null);
  const [name, setName] = useState(workspace.name);
  const [description, setDescription] = useState(workspace.description ?? '');
  const generation = useRef(0);
  const saving = useRef<Promise<unknown> | null>(null);
  const saveAgain = useRef(false);
  // A new avatar is uploaded at once and saved with the form; its preview stands until then.
  const [avatarPreview, setAvatarPreview] = useState<string | null>(null);
  const [avatarUploading, setAvatarUploading] = useState(false);
  const pendingAvatar = useRef<string | null>(null);
  const avatarInput = useRef<HTMLInputElement>(null);
  const saveRef = useRef<() => Promise<void>>(async () => undefined);
  const avatarHandlers = useMemo(
    () => ({
      report: (error: unknown, key: string, flow: string) => showErrorPrompt(error, t(key), { flow }),
      onUploadingChange: setAvatarUploading,
      onUploaded: (hash: string, preview: string) => {
        pendingAvatar.current = hash;
        setAvatarPreview((old) => {
          if (old) URL.revokeObjectURL(old);
          return preview;
        });
        void saveRef.current();
      },
    }),
    [showErrorPrompt, t],
  );
  const onAvatarFile = useTeamAvatarUpload('teamSkills.teamAvatarTypeError', 'teamSkills.teamAvatarUploadError', avatarHandlers);

  const actions = useWorkspaceActions(workspace, refreshWorkspaces, (kind, error) => {
    const key =
      kind === 'settings' ? 'teamSkills.settingsSaveFailed' : kind === 'disband' ? 'teamSkills.disbandFailed' : 'teamSkills.operationFailed';
    showErrorPrompt(error, t(key), { flow: `team-${kind}` });
  });

  // Every opening (and a change of workspace while open) starts over: the form from the
  // workspace, the members tab, no poster, and a new generation for the answers below.
  const openFor = members.open ? workspace.id : null;
  const [shownFor, setShownFor] = useState<string | null>(null);
  if (shownFor !== openFor) {
    setShownFor(openFor);
    if (openFor) {
      setTab('members');
      setName(workspace.name);
      setDescription(workspace.description ?? '');
      setAvatarPreview(null);
      pendingAvatar.current = null;
      setPoster(null);
      setInviteBusy(false);
      setInviteRole(defaultRole);
      setInvitation(null);
      setQuota(null);
      setInviteLoading(true);
    }
  }

  useEffect(() => {
    if (!openFor) return;
    const mine = ++generation.current;
    cloudApi
      .getInviteLink(openFor)
      .then((current) => {
        if (mine !== generation.current || !current) return;
        setInvitation(current);
        if (INVITE_ROLES.has(current.role)) setInviteRole(current.role);
      })
      .catch(() => undefined)
      .finally(() => mine === generation.current && setInviteLoading(false));
    cloudApi
      .getWorkspaceSubscription(openFor)
      .then((answer) => {
        if (mine !== generation.current) return;
        setQuota({ ...answer.usage, source: answer.source });
      })
      .catch(() => undefined);
  }, [openFor]);

  const quotaHint = useCallback(
    (error: unknown) => {
      if (error instanceof UpgradeRequiredApiError) {
        if (quota?.source === 'beta') return t('teamSkills.inviteLinkGenerateFailed');
        if (error.feature === 'creator_seats') return t('teamSkills.creatorSeatsUpgradeHint');
        if (error.feature === 'team_members') return t('teamSkills.inviteLinkSeatFull');
      }
      return t('teamSkills.inviteLinkGenerateFailed');
    },
    [quota, t],
  );

  async function chooseRole(role: WorkspaceRole) {
    const previous = inviteRole;
    setInviteRole(role);
    if (!invitation || inviteBusy) return;
    const mine = generation.current;
    setInviteBusy(true);
    try {
      const next = await cloudApi.createInviteCode(workspace.id, role);
      if (mine === generation.current) setInvitation(next);
    } catch (error) {
      if (mine === generation.current) setInviteRole(previous);
      showToast(quotaHint(error), 'error');
    } finally {
      if (mine === generation.current) setInviteBusy(false);
    }
  }

  async function inviteNewcomer() {
    if (inviteBusy || inviteLoading) return;
    const mine = generation.current;
    setInviteBusy(true);
    try {
      const next = await cloudApi.createInviteCode(workspace.id, inviteRole);
      if (mine !== generation.current) return;
      setInvitation(next);
      if (next.code) setPoster(next);
      else
        showErrorPrompt(new Error(t('teamSkills.inviteCodeGenerateFailed')), t('teamSkills.inviteCodeGenerateFailed'), {
          flow: 'invite-code-generate',
        });
    } catch (error) {
      showToast(quotaHint(error), 'error');
    } finally {
      if (mine === generation.current) setInviteBusy(false);
    }
  }

  async function endInvitation() {
    if (!invitation || inviteBusy) return;
    setInviteBusy(true);
    try {
      await cloudApi.revokeInviteLink(workspace.id, invitation.id);
      setInvitation(null);
      setPoster(null);
      setInviteRole(defaultRole);
      showToast(t('teamSkills.inviteLinkEndDone'), 'success');
    } catch (error) {
      showErrorPrompt(error, t('teamSkills.inviteLinkEndFailed'), { flow: 'invite-link-end' });
    } finally {
      setInviteBusy(false);
    }
  }

  async function save() {
    if (saving.current) {
      saveAgain.current = true;
      return;
    }
    const avatarBlobHash = pendingAvatar.current ?? undefined;
    const unchanged = name.trim() === workspace.name && description.trim() === (workspace.description ?? '');
    if (name.trim() === '' || (unchanged && !avatarBlobHash)) return;
    const run = actions.saveSettings({ name, description, avatarBlobHash });
    saving.current = run;
    const saved = await run;
    saving.current = null;
    if (saved && pendingAvatar.current === avatarBlobHash) pendingAvatar.current = null;
    if (saveAgain.current) {
      saveAgain.current = false;
      await save();
    }
  }

  saveRef.current = save;

  const busy = members.busy !== null || actions.disbandBusy;
  const close = () => {
    if (!busy) members.closeDialog();
  };
  const roleOptions = (workspace.role === 'owner' ? (['admin', 'member', 'viewer'] as const) : (['member', 'viewer'] as const)).map((role) => ({
    value: role,
    label: t(roleKey(role)),
    description: t(`${roleKey(role)}Description` as 'teamSkills.roleAdminDescription'),
  }));
  const usage = quota ? membersUsage(members.members.length, quota.maxMembers, quota.source) : null;
  const storage = quota ? storageFigures(quota.spaceBytes, quota.maxSpaceBytes) : null;
  const isOwner = workspace.role === 'owner';

  return (
    <>
      <Dialog
        open={members.open}
        title={workspace.name}
        description={t(
          workspace.workspaceType === 'creator' ? 'teamSkills.manageMembersDescriptionCreator' : 'teamSkills.manageMembersDescriptionTeam',
        )}
        className="team-manage"
        closeDisabled={busy}
        closeOnEscape={poster === null}
        onClose={close}
      >
        <FilterTabs
          label={workspace.name}
          value={tab}
          options={[
            { value: 'members', label: t('teamSkills.manageMembers') },
            { value: 'settings', label: t('teamSkills.settingsTab') },
          ]}
          onChange={setTab}
        />
        {tab === 'members' ? (
          <div className="team-manage__members">
            <div className="team-manage__invite-row">
              <DropdownSelect
                label={t('teamSkills.inviteLinkRole')}
                value={inviteRole}
                options={roleOptions}
                onChange={(role) => void chooseRole(role)}
              />
              <Button variant="primary" busy={inviteBusy} disabled={inviteLoading} onClick={() => void inviteNewcomer()}>
                {t('teamSkills.inviteNewcomer')}
              </Button>
            </div>
            {invitation ? (
              <p className="team-manage__invite-note">
                {t('teamSkills.inviteLinkCurrent', { date: expiryDate(invitation.expiresAt) })}
                <Button size="small" variant="ghost" disabled={inviteBusy} onClick={() => void endInvitation()}>
                  {t('teamSkills.inviteLinkEnd')}
                </Button>
              </p>
            ) : (
              <p className="team-manage__invite-note">{t('teamSkills.inviteLinkDescription')}</p>
            )}
            <h3 className="team-manage__members-header">
              {t('teamSkills.membersCount', { count: members.members.length })}
              {phase?.phase === 'ga' && usage && (
                <span className={`team-manage__usage${usage.over ? ' is-over' : ''}`}>
                  {t('teamSkills.membersUsageLabel')} {members.members.length}
                  {usage.limit === null ? ` ${t('teamSkills.membersUsageUnlimited')}` : `/${usage.limit}`}
                </span>
              )}
            </h3>
            <ul className="team-manage__member-list" aria-busy={members.loading}>
              {members.members.map((member) => (
                <MemberRow key={member.userId} member={member} workspace={workspace} userId={userId} members={members} />
              ))}
            </ul>
          </div>
        ) : (
          <div className="team-manage__settings">
            <input ref={avatarInput} type="file" hidden accept="image/png,image/jpeg,image/webp" onChange={(event) => void onAvatarFile(event)} />
            <button
              type="button"
              className="team-manage__team-avatar"
              aria-label={t(workspace.avatarUrl || avatarPreview ? 'teamSkills.teamAvatarChange' : 'teamSkills.teamAvatarAdd')}
              aria-busy={avatarUploading || undefined}
              disabled={avatarUploading}
              onClick={() => avatarInput.current?.click()}
            >
              {avatarUploading ? (
                <span className="ui-button__progress" aria-hidden="true" />
              ) : avatarPreview ? (
                <img src={avatarPreview} alt="" />
              ) : (
                <WorkspaceAvatar workspace={workspace} className="team-manage__team-avatar-image" />
              )}
            </button>
            <div className="team-manage__name-row">
              <label htmlFor={`team-name-${workspace.id}`}>{t('teamSkills.teamName')}</label>
              {isOwner && !workspace.isDefault && (
                <Button size="small" variant="danger" disabled={members.busy !== null} onClick={actions.requestDisband}>
                  {t('teamSkills.disbandTeam')}
                </Button>
              )}
            </div>
            <input
              id={`team-name-${workspace.id}`}
              className="ui-field__input"
              maxLength={80}
              value={name}
              placeholder={t('teamSkills.teamNamePlaceholder')}
              onChange={(event) => setName(event.target.value)}
              onBlur={() => void save()}
            />
            <label htmlFor={`team-description-${workspace.id}`}>{t('teamSkills.teamDescription')}</label>
            <textarea
              id={`team-description-${workspace.id}`}
              className="ui-field__input"
              rows={4}
              maxLength={500}
              value={description}
              placeholder={t('teamSkills.teamDescriptionPlaceholder')}
              onChange={(event) => setDescription(event.target.value)}
              onBlur={() => void save()}
            />
            {storage && (
              <div className="team-manage__storage">
                <span>{t('teamSkills.spaceCapacity', { used: storage.used, total: storage.total })}</span>
                <div
                  className="team-manage__storage-bar"
                  role="progressbar"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={Math.round(storage.percent)}
                >
                  <span style={{ width: `${storage.percent}%` }} />
                </div>
              </div>
            )}
          </div>
        )}
      </Dialog>
      <PromptDialog
        open={members.pendingRemoval !== null}
        title={t('teamSkills.removeMemberTitle')}
        description={t('teamSkills.removeMemberDescription', { name: userDisplayName(members.pendingRemoval) || t('teamSkills.memberFallback') })}
        cancelLabel={t('teamSkills.cancel')}
        confirmLabel={t('teamSkills.confirmRemoveMember')}
        confirmVariant="danger"
        busy={members.busy !== null && members.busy === members.pendingRemoval?.userId}
        onClose={() => members.setPendingRemoval(null)}
        onConfirm={() => members.pendingRemoval && void members.removeMember(members.pendingRemoval)}
      />
      <PromptDialog
        open={members.pendingTransfer !== null}
        title={t('teamSkills.transferOwnerTitle')}
        description={t('teamSkills.transferOwnerDescription', { name: userDisplayName(members.pendingTransfer) || t('teamSkills.memberFallback') })}
        cancelLabel={t('teamSkills.cancel')}
        confirmLabel={t('teamSkills.confirmTransferOwner')}
        busy={members.busy !== null && members.busy === members.pendingTransfer?.userId}
        onClose={() => members.setPendingTransfer(null)}
        onConfirm={() => members.pendingTransfer && void members.transferOwnership(members.pendingTransfer)}
      />
      <PromptDialog
        open={actions.pendingDisband}
        title={t('teamSkills.disbandTitle', { name: workspace.name })}
        description={t('teamSkills.disbandDescription')}
        cancelLabel={t('teamSkills.cancel')}
        confirmLabel={t('teamSkills.confirmDisband')}
        confirmVariant="danger"
        busy={actions.disbandBusy}
        onClose={actions.cancelDisband}
        onConfirm={() =>
          void actions.confirmDisband().then((done) => {
            if (!done) return;
            members.closeDialog();
            onDisbanded();
          })
        }
      />
      <InvitePosterDialog
        open={poster !== null && poster.workspaceId === workspace.id}
        workspace={workspace}
        invitation={poster}
        inviter={members.members.find((m) => m.userId === poster?.createdBy) ?? null}
        onClose={() => setPoster(null)}
      />
    </>
  );
}
