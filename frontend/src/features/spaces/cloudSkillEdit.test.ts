import { describe, expect, it } from 'vitest';
import { commitCloudSkillIcon, saveCloudSkillInfo, type CloudInfoValues, type MediaCommitSteps } from './cloudSkillEdit';
import { cloudInfoErrors, prefillValues } from './CloudSkillInfoDialog';

// Records every step in the order it ran, so the tests can check that the cloud is written first.
function fakeSteps(options: { promoteFails?: boolean; patchFails?: boolean } = {}) {
  const calls: Array<[string, unknown]> = [];
  const steps: MediaCommitSteps = {
    promote: async (reference) => {
      calls.push(['promote', reference]);
      if (options.promoteFails) throw new Error('blob upload failed');
      return reference.startsWith('local:') ? `blob:${reference.slice(6)}` : reference;
    },
    patch: async (_workspaceId, _skillId, body) => {
      calls.push(['patch', body]);
      if (options.patchFails) throw new Error('500');
    },
    dropDisplay: (_workspaceId, _skillId, reference) => calls.push(['drop', reference]),
    mirrorIcon: async (args) => calls.push(['mirrorIcon', args]),
    mirrorCover: async (args) => calls.push(['mirrorCover', args]),
  };
  return { calls, steps };
}

const target = { workspaceId: 'ws1', skillId: 'sk1', ownerUserId: 'u1' };
const values = (change: Partial<CloudInfoValues> = {}): CloudInfoValues => ({
  ...prefillValues({
    id: 'sk1',
    name: 'pdf-tools',
    description: 'Reads PDFs',
    tags: ['office-productivity'],
    icon: 'blob:old',
    cover: 'blob:cover1',
    displayStyle: 'cover',
    iconTone: 3,
  }),
  ...change,
});

describe('saving a cloud skill info', () => {
  it('sends one listing patch when neither icon nor cover was touched', async () => {
    const { calls, steps } = fakeSteps();
    await saveCloudSkillInfo(target, values({ name: 'PDF Tools' }), {}, steps);
    expect(calls).toEqual([['patch', { name: 'PDF Tools', description: 'Reads PDFs', tags: ['office-productivity'] }]]);
  });

  it('writes a new local icon to the cloud as a blob, drops its shown image, then mirrors the local reference', async () => {
    const { calls, steps } = fakeSteps();
    const saved: string[] = [];
    await saveCloudSkillInfo(
      target,
      values({ icon: 'local:abc', iconTouched: true, coverTouched: true, displayStyle: 'icon' }),
      { onIconSaved: (reference) => saved.push(reference) },
      steps,
    );
    expect(calls.map(([step]) => step)).toEqual(['patch', 'promote', 'patch', 'drop', 'mirrorIcon', 'promote', 'patch', 'drop', 'mirrorCover']);
    expect(calls[2]).toEqual(['patch', { icon: 'blob:abc' }]);
    expect(calls[3]).toEqual(['drop', 'blob:abc']);
    expect(calls[4]).toEqual(['mirrorIcon', { ownerUserId: 'u1', cloudSkillId: 'sk1', icon: 'local:abc' }]);
    expect(calls[6]).toEqual(['patch', { cover: 'blob:cover1', displayStyle: 'icon' }]);
    expect(saved).toEqual(['blob:abc']);
  });

  it('removes a cover with null in the cloud and in the library mirror', async () => {
    const { calls, steps } = fakeSteps();
    await saveCloudSkillInfo(target, values({ coverBlobRef: null, coverTouched: true, displayStyle: 'icon' }), {}, steps);
    expect(calls.slice(1)).toEqual([
      ['patch', { cover: null, displayStyle: 'icon' }],
      ['mirrorCover', { ownerUserId: 'u1', cloudSkillId: 'sk1', coverBlobRef: null, displayStyle: 'icon' }],
    ]);
  });

  it('skips the cloud quietly when the icon cannot be promoted, and mirrors nothing', async () => {
    const { calls, steps } = fakeSteps({ promoteFails: true });
    expect(await commitCloudSkillIcon({ ...target, icon: 'local:abc' }, steps)).toBeNull();
    expect(calls).toEqual([['promote', 'local:abc']]);
  });

  it('stops before any library mirror when the cloud refuses the listing', async () => {
    const { calls, steps } = fakeSteps({ patchFails: true });
    await expect(saveCloudSkillInfo(target, values({ icon: 'local:abc', iconTouched: true }), {}, steps)).rejects.toThrow('500');
    expect(calls.map(([step]) => step)).toEqual(['patch']);
  });

  it('mirrors nothing without an owner', async () => {
    const { calls, steps } = fakeSteps();
    await commitCloudSkillIcon({ ...target, ownerUserId: null, icon: 'local:abc' }, steps);
    expect(calls.map(([step]) => step)).toEqual(['promote', 'patch', 'drop']);
  });
});

describe('cloud info dialog values', () => {
  it('prefills the style from the skill, else cover when it has one', () => {
    const base = { id: 's', name: 'n', description: '', tags: [], icon: null, iconTone: null };
    expect(prefillValues({ ...base, cover: 'blob:c', displayStyle: '' }).displayStyle).toBe('cover');
    expect(prefillValues({ ...base, cover: null, displayStyle: '' }).displayStyle).toBe('icon');
    expect(prefillValues({ ...base, cover: 'blob:c', displayStyle: 'icon' }).displayStyle).toBe('icon');
  });

  it.each([
    [{ name: 'x'.repeat(120) }, {}],
    [{ name: 'x'.repeat(121) }, { name: 'deviceSkills.ingestNameTooLong' }],
    [{ name: '  ' }, { name: 'deviceSkills.ingestNameRequired' }],
    [{ description: 'd'.repeat(2001) }, { description: 'deviceSkills.ingestDescriptionTooLong' }],
    [{ tags: ['bug-fix'] }, { tags: 'deviceSkills.ingestTagsInvalid' }],
    [{ coverBlobRef: null, displayStyle: 'cover' as const }, { cover: 'deviceSkills.ingestCoverRequired' }],
  ])('%j gives %j', (change, errors) => expect(cloudInfoErrors(values(change))).toEqual(errors));
});
