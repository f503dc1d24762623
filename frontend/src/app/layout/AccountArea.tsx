// The account entry at the foot of the sidebar with the dialogs it opens: sign-in and joining a
// team by invite code.

import { useState } from 'react';
import { AccountMenu, JoinByCodeDialog, SignInDialog, refreshWorkspaces, useAuthStore } from '../../cloud';
import { UpdateButton } from '../../features/update';
import { useTranslation } from '../../i18n';
import { useNavigationStore, useWorkspaceStore } from '../../stores';
import { useToast } from '../../ui';

export function AccountArea() {
  const { t } = useTranslation();
  const { showToast } = useToast();
  const [signInOpen, setSignInOpen] = useState(false);
  const [joinOpen, setJoinOpen] = useState(false);
  const userId = useAuthStore((state) => state.session?.user.id ?? null);
  const navigate = useNavigationStore((state) => state.navigate);

  return (
    <>
      <AccountMenu onRequestAuthentication={() => setSignInOpen(true)} onJoinTeam={() => (userId ? setJoinOpen(true) : setSignInOpen(true))} />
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
