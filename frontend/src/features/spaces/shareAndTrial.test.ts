import { describe, expect, it } from 'vitest';
import type { CloudVersion, ManifestFile } from '../../cloud';
import { isTrialEligibleManifest, trialAvailability } from './shareAndTrial';

const file = (path: string, size = 10, executable = false): ManifestFile => ({ path, size, executable, blobHash: 'h', mime: 'text/plain' });
const manifest = (...files: ManifestFile[]) => ({ files, totalSize: files.reduce((sum, f) => sum + f.size, 0) });
const version = (fields: Partial<CloudVersion> & { files?: ManifestFile[] }): CloudVersion =>
  ({
    id: 'v',
    moderationStatus: 'approved',
    remoteMode: null,
    manifest: { ...manifest(...(fields.files ?? [file('SKILL.md')])), rootPath: '', contentHash: '', declaredIcon: null },
    ...fields,
  }) as CloudVersion;

describe('trial eligibility', () => {
  it.each([
    ['a root SKILL.md and a README', [file('SKILL.md'), file('README.md')], true],
    ['a script folder', [file('SKILL.md'), file('scripts/run.sh')], false],
    ['a nested script folder', [file('SKILL.md'), file('docs/scripts/notes.md')], false],
    ['a script by its extension', [file('SKILL.md'), file('docs/setup.py')], false],
    ['an executable file', [file('SKILL.md'), file('bin/tool', 10, true)], false],
    ['the skill file only in a sub-folder', [file('Sub/SKILL.md')], false],
    ['a Windows path and upper-case name', [file('skill.md'), file('Docs\\Guide.MD')], true],
    ['more than 16 MiB', [file('SKILL.md'), file('data.bin', 16 * 1024 * 1024)], false],
  ])('%s', (_name, files, expected) => {
    expect(isTrialEligibleManifest(manifest(...files))).toBe(expected);
  });

  it('refuses more than 512 files before reading them', () => {
    expect(isTrialEligibleManifest(manifest(file('SKILL.md'), ...Array.from({ length: 512 }, (_, i) => file(`f${i}.md`))))).toBe(false);
  });
});

describe('trial availability', () => {
  it.each([
    ['no version', null, undefined, 'unavailable'],
    ['waiting for review', version({ moderationStatus: 'pending' }), undefined, 'unavailable'],
    ['rejected', version({ moderationStatus: 'rejected' }), undefined, 'unavailable'],
    ['a deprecated skill', version({}), 'deprecated', 'unavailable'],
    ['prompt-only even with scripts', version({ remoteMode: 'prompt_only', files: [file('SKILL.md'), file('run.sh')] }), 'active', 'available'],
    ['another remote mode', version({ remoteMode: 'full' }), 'active', 'requires-install'],
    ['plain files', version({}), 'active', 'available'],
    ['files with scripts', version({ files: [file('SKILL.md'), file('scripts/a.sh')] }), 'active', 'requires-install'],
  ] as const)('%s', (_name, v, lifecycle, expected) => {
    expect(trialAvailability(v, lifecycle)).toBe(expected);
  });
});
