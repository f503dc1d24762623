// The account entry at the foot of the sidebar with the dialogs it opens: sign-in and joining a
// team by invite code.

import { useState } from 'react';
import { AccountMenu, JoinByCodeDialog, SignInDialog, refreshWorkspaces, useAuthStore } from '../../cloud';
import { UpdateButton } from '../../features/update';
import { useTranslation } from '../../i18n';
import { trayHostMissing } from '../../platform/windowLabel';
import { useNavigationStore, useWorkspaceStore } from '../../stores';
import { useToast } from '../../ui';

export function AccountArea() {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const [signInOpen, setSignInOpen] = useState(false);
  const [joinOpen, setJoinOpen] = useState(false);
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  const navigate = useNavigationStore((state) => state.navigate);
  // Signed in, the account menu leads to the settings; signed out without a tray nothing would.
  const settingsButton = !userId && trayHostMissing();

  return (
    <>
      <div className="sidebar-account-row">
        <AccountMenu onRequestAuthentication={() => setSignInOpen(true)} onJoinTeam={() => (userId ? setJoinOpen(true) : setSignInOpen(true))} />
        {settingsButton && (
          <button
            type="button"
            className="sidebar-account-row__preferences"
            aria-label={t('nav.preferences')}
            title={t('nav.preferences')}
            onClick={() => navigate({ page: 'settings' })}
          >
            <i className="iconfont icon-shezhi" aria-hidden="true" />
          </button>
        )}
      </div>
      <UpdateButton />
      <SignInDialog open={signInOpen} onClose={() => setSignInOpen(false)} onAuthenticated={() => navigate({ page: 'personal-skills' })} />
      <JoinByCodeDialog
        open={joinOpen}
        onClose={() => setJoinOpen(false)}
        onJoined={async (workspace) => {
          if (userId) {
            await refreshWorkspaces(userId).catch(() => undefined);
            useWorkspaceStore.getState().selectTeamWorkspace(userId, workspace.id);
          }
          navigate({ page: 'team-skills' });
          showToast(t('teamSkills.joinByCodeSuccess', { name: workspace.name }), 'success');
        }}
      />
    </>
  );
}
