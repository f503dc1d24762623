import { render, screen } from '@testing-library/react';
import { Suspense } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { TeamSkillsPage, loadTeamSkillsPage } from './teamPageScript';

vi.mock('./TeamSkillsPage', () => ({ default: () => <p>team page</p> }));

describe('team page script', () => {
  // A lazy page that was never shown suspends once even when its script is already here, and its
  // reveal is then held back: a script fetched ahead must be drawn in the first commit.
  it('draws a page whose script was fetched ahead without passing through the fallback', async () => {
    await loadTeamSkillsPage();
    render(
      <Suspense fallback={<p>waiting</p>}>
        <TeamSkillsPage />
      </Suspense>,
    );
    expect(screen.queryByText('waiting')).toBeNull();
    expect(screen.getByText('team page')).toBeTruthy();
  });
});
