import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as commands from './commands';
import { sanitizedFailureText } from './failureText';
import { setSignedInUserSource } from './signedInUser';
import { answerJson, installHost, removeHost, stubIpc } from './testHost';

// The back end's command table: every command with the argument keys its
// handler reads. Written out independently of the wrappers so that a
// misspelt or missing key in a wrapper shows up here.
const RAW_BYTES = 'raw bytes';
const CATALOGUE: ReadonlyArray<[command: string, keys: readonly string[] | typeof RAW_BYTES]> = [
  // Application shell
  ['detect_skill_editors', []],
  ['e2e_device_key', []],
  ['e2e_paths', []],
  ['get_runtime_bundle_info', []],
  ['launch_skill_editor', ['editorId', 'path']],
  ['link_input_open', []],
  ['main_window_ready', []],
  ['open_local_path', ['path']],
  ['read_staged_skill_icon', ['reference']],
  ['save_exported_file', ['path', 'bytes']],
  ['save_staged_skill_cover', ['bytes']],
  ['save_staged_skill_icon', ['bytes']],
  // Library
  ['copy_skill_to_agents', ['sourcePath', 'agentInstanceIds', 'projectRoots']],
  ['ingest_skill_into_library', ['paths', 'projectRoots', 'overrides', 'workspaceId']],
  ['list_library_skills', ['refreshStatus', 'ownerUserId', 'visibleWorkspaceIds']],
  ['set_library_skill_display_metadata', ['librarySkillId', 'displayName', 'displayDescription', 'displayVersion', 'tags']],
  // Deployments
  ['add_library_skill_deployment', ['librarySkillId', 'targetInstanceIds', 'targetProjectRoots', 'replaceConflicts', 'ownerUserId']],
  ['pull_project_deployment', ['librarySkillId', 'projectRoot']],
  ['push_project_deployment', ['librarySkillId', 'projectRoot']],
  ['reconcile_deployment_intents', ['ownerUserId']],
  ['rehome_library_skill_deployments', ['sourceLibrarySkillId', 'targetLibrarySkillId', 'ownerUserId']],
  ['remove_deployment', ['librarySkillId', 'deploymentId']],
  ['remove_from_library', ['librarySkillId']],
  ['repair_library_skill_deployment', ['librarySkillId', 'deploymentId', 'confirmReplace']],
  ['resolve_library_link_replaced', ['librarySkillId', 'deploymentId', 'action']],
  ['resolve_project_divergence', ['librarySkillId', 'projectRoot', 'action']],
  ['switch_deployment_mode', ['librarySkillId', 'deploymentId', 'mode']],
  // Agent detection and scanning
  ['canonicalize_scan_source_path', ['path']],
  ['configure_scan_watcher', ['sources']],
  ['get_skill_scan_state', []],
  ['save_skill_scan_state', ['firstSeen', 'lastScanPaths']],
  ['scan_agents', ['sources']],
  ['uninstall_skills', ['paths', 'customRoots']],
  // Cloud spaces
  ['apply_cloud_skill_cover_to_library', ['ownerUserId', 'cloudSkillId', 'coverBlobRef', 'displayStyle']],
  ['apply_cloud_skill_icon_to_library', ['ownerUserId', 'cloudSkillId', 'icon']],
  ['clear_library_skill_attribution', ['ownerUserId', 'librarySkillId']],
  [
    'complete_library_skill_claim',
    ['ownerUserId', 'librarySkillId', 'cloudSkillId', 'cloudVersionId', 'manifestContentHash', 'workspaceId', 'workspaceType', 'visibleWorkspaceIds'],
  ],
  ['confirm_library_cloud_claims', ['ownerUserId', 'decisions']],
  ['delete_refresh_token', []],
  ['detach_space_skill_locally', ['ownerUserId', 'librarySkillId']],
  ['fork_library_skill_to_space', ['librarySkillId', 'workspaceId']],
  ['inspect_skill_manifest', ['path']],
  [
    'install_cloud_skill_to_library',
    [
      'ownerUserId',
      'directoryName',
      'manifest',
      'files',
      'cloudSkillId',
      'cloudVersionId',
      'workspaceId',
      'workspaceType',
      'targetInstanceIds',
      'targetProjectRoots',
      'confirmOverwrite',
      'listing',
    ],
  ],
  ['load_refresh_token', []],
  ['mark_library_skill_listing_synced', ['librarySkillId', 'ownerUserId']],
  ['migrate_library_entities_to_spaces', ['ownerUserId']],
  ['observe_library_cloud_versions', ['observations']],
  ['prepare_skill_upload', ['paths']],
  ['read_cloud_media_cache', ['reference']],
  ['read_skill_file', ['rootPath', 'relativePath']],
  ['reconcile_library_cloud_claims', ['ownerUserId', 'workspaces']],
  ['refresh_library_identity_index', ['ownerUserId']],
  ['relocate_library_skill_to_space', ['librarySkillId', 'workspaceId']],
  ['resolve_space_upload_target', ['librarySkillId', 'workspaceId', 'ownerUserId', 'visibleWorkspaceIds', 'overwriteExisting', 'commitLanding']],
  ['set_library_skill_cover_record', ['librarySkillId', 'coverBlobRef']],
  ['set_library_skill_display_style_record', ['librarySkillId', 'displayStyle']],
  ['set_library_skill_icon_record', ['librarySkillId', 'icon']],
  ['store_refresh_token', ['token']],
  ['update_managed_cloud_skill', ['ownerUserId', 'librarySkillId', 'manifest', 'files', 'cloudVersionId', 'force']],
  ['write_cloud_media_cache', ['reference', 'bytes']],
  // Skill import and capture
  ['capture_shortcut_status', []],
  ['discard_import_staging', ['stagingId']],
  ['fetch_import_source', ['source']],
  ['link_shortcut_status', []],
  ['ocr_extract_text', RAW_BYTES],
  ['quick_import_close', ['onlyIfUnfocused']],
  ['quick_import_delivery_ack', ['seq']],
  ['quick_import_ready', []],
  ['quick_import_relayout', ['height', 'seq']],
  ['quick_link_expand', ['pinned']],
  ['resolve_import_sources', ['input']],
  ['set_capture_shortcut', ['shortcut']],
  ['set_link_shortcut', ['shortcut']],
  ['take_feature_usage_trigger', ['feature']],
  // Application services
  ['check_signed_app_update', ['endpoint']],
  ['clear_app_update_cache', []],
  ['download_signed_app_update', ['endpoint', 'expectedVersion']],
  ['e2e_macos_window_appearance', []],
  ['export_diagnostics', ['savePath']],
  ['fetch_app_release', ['endpoint']],
  ['install_signed_app_update', ['endpoint', 'expectedVersion']],
  ['notify_critical_failure', ['title', 'message']],
  ['open_diagnostics_console', []],
  ['record_client_event', ['event']],
  ['record_http_event', ['event']],
  ['restart_app', []],
];

const wrapperName = (command: string) => command.replace(/_([a-z0-9])/g, (_match, c: string) => c.toUpperCase());

type AnyWrapper = (...args: unknown[]) => Promise<unknown>;
const wrappers = commands as unknown as Record<string, AnyWrapper>;

// A distinct value per key, so a wrapper that sends one argument's value under
// another key is caught too. Byte contents go in as typed arrays and must
// arrive as arrays of numbers.
const BYTES_IN = new Uint8Array([0, 1, 127, 128, 255]);
const BYTES_OUT = [0, 1, 127, 128, 255];
const SAMPLES: Record<string, [sent: unknown, expected: unknown]> = {
  bytes: [BYTES_IN, BYTES_OUT],
  files: [
    [
      { path: 'SKILL.md', content: new Uint8Array([35, 32]) },
      { path: 'assets/logo.png', content: new Uint8Array([]) },
    ],
    [
      { path: 'SKILL.md', content: [35, 32] },
      { path: 'assets/logo.png', content: [] },
    ],
  ],
  input: [{ text: 'npx skills add owner/repo' }, { text: 'npx skills add owner/repo' }],
};
const sample = (key: string): [unknown, unknown] => SAMPLES[key] ?? [`value of ${key}`, `value of ${key}`];

beforeEach(() => {
  installHost();
});

afterEach(() => {
  removeHost();
  setSignedInUserSource(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('command catalogue', () => {
  it.each(CATALOGUE.filter(([, keys]) => keys !== RAW_BYTES))('%s sends exactly its argument keys', async (command, keys) => {
    const wrapper = wrappers[wrapperName(command)];
    expect(wrapper, `wrapper ${wrapperName(command)}`).toBeTypeOf('function');
    // An empty list suits every answer type, byte answers included.
    const { calls } = stubIpc(answerJson([]));
    const sent = Object.fromEntries((keys as string[]).map((key) => [key, sample(key)[0]]));
    const expected = Object.fromEntries((keys as string[]).map((key) => [key, sample(key)[1]]));

    // restart_app never answers in the real app; here the stand-in does.
    await (keys.length > 0 ? wrapper!(sent) : wrapper!());

    expect(calls.map((call) => call.command)).toEqual([command]);
    expect(calls[0]?.args).toEqual(expected);
  });

  it('ocr_extract_text sends the image itself as the body', async () => {
    const { calls } = stubIpc(answerJson({ language: 'en', lines: ['hello'] }));

    await expect(commands.ocrExtractText(BYTES_IN)).resolves.toEqual({ language: 'en', lines: ['hello'] });

    expect(calls).toHaveLength(1);
    expect(calls[0]?.command).toBe('ocr_extract_text');
    expect(calls[0]?.contentType).toBe('application/octet-stream');
    expect(Array.from(calls[0]?.rawBody as Uint8Array)).toEqual(BYTES_OUT);
  });

  it('has no wrapper for a command outside the catalogue', () => {
    const known = new Set(CATALOGUE.map(([command]) => wrapperName(command)));
    const functions = Object.entries(commands).filter(([, value]) => typeof value === 'function');

    expect(functions.map(([name]) => name).filter((name) => !known.has(name))).toEqual([]);
  });
});

describe('arguments the wrappers fill in', () => {
  it.each<[string, string | null | undefined, string | null, string | null]>([
    ['the caller’s owner', 'user-caller', 'user-signed-in', 'user-caller'],
    ['the signed-in user when the caller gives none', undefined, 'user-signed-in', 'user-signed-in'],
    ['the signed-in user when the caller gives null', null, 'user-signed-in', 'user-signed-in'],
    ['null when nobody is signed in', undefined, null, null],
  ])('deployments are recorded for %s', async (_name, given, signedIn, expected) => {
    setSignedInUserSource(() => signedIn);
    const { calls } = stubIpc(answerJson([]));

    await commands.addLibrarySkillDeployment({
      librarySkillId: 'lib-1',
      targetInstanceIds: ['claude'],
      targetProjectRoots: [],
      ownerUserId: given,
    });
    await commands.rehomeLibrarySkillDeployments({
      sourceLibrarySkillId: 'lib-1',
      targetLibrarySkillId: 'lib-2',
      ownerUserId: given,
    });

    // Present even when null: the back end records "no owner" explicitly.
    expect(calls.map((call) => call.args && 'ownerUserId' in call.args && call.args.ownerUserId)).toEqual([expected, expected]);
  });

  it('leaves optional flags out when the caller gives none', async () => {
    const { calls } = stubIpc(answerJson([]));

    await commands.addLibrarySkillDeployment({ librarySkillId: 'a', targetInstanceIds: [], targetProjectRoots: [] });
    await commands.quickImportClose();
    await commands.resolveSpaceUploadTarget({ librarySkillId: 'a', workspaceId: 'w' });

    expect(calls.map((call) => call.args)).toEqual([
      { librarySkillId: 'a', targetInstanceIds: [], targetProjectRoots: [], ownerUserId: null },
      {},
      { librarySkillId: 'a', workspaceId: 'w' },
    ]);
  });

  it('uninstalls with no custom roots when the caller gives none', async () => {
    const { calls } = stubIpc(answerJson([]));

    await commands.uninstallSkills({ paths: ['/home/u/.claude/skills/demo'] });

    expect(calls[0]?.args).toEqual({ paths: ['/home/u/.claude/skills/demo'], customRoots: [] });
  });

  it('passes only the catalogue keys on when handed a larger record', async () => {
    const { calls } = stubIpc();
    const row = { librarySkillId: 'lib-1', deploymentId: 'dep-1', targetPath: '/secret/place', healthStatus: 'ok' };

    await commands.removeDeployment(row);

    expect(calls[0]?.args).toEqual({ librarySkillId: 'lib-1', deploymentId: 'dep-1' });
  });

  it.each([[undefined], [{}], [{ stagingId: '' }], [{ stagingId: null }]])(
    'sends nothing to discard an import without a staging id (%j)',
    async (args) => {
      const { fetchMock } = stubIpc();

      await expect(commands.discardImportStaging(args)).resolves.toBeUndefined();

      expect(fetchMock).not.toHaveBeenCalled();
    },
  );
});

describe('byte answers', () => {
  it.each([
    ['read_skill_file', () => commands.readSkillFile({ rootPath: '/s', relativePath: 'SKILL.md' })],
    ['read_staged_skill_icon', () => commands.readStagedSkillIcon({ reference: 'staged:abc' })],
    ['read_cloud_media_cache', () => commands.readCloudMediaCache({ reference: 'sha256:abc' })],
  ])('%s turns the JSON number array into bytes', async (_command, call) => {
    stubIpc(answerJson([72, 105, 0, 255]));

    const bytes = await call();

    expect(bytes).toBeInstanceOf(Uint8Array);
    expect(Array.from(bytes!)).toEqual([72, 105, 0, 255]);
  });

  it('read_cloud_media_cache answers null for a media item that is not cached', async () => {
    stubIpc(answerJson(null));

    await expect(commands.readCloudMediaCache({ reference: 'sha256:abc' })).resolves.toBeNull();
  });

  it('read_skill_file fails with a text when the answer is not a byte array', async () => {
    stubIpc(answerJson(null));

    const failure: unknown = await commands.readSkillFile({ rootPath: '/s', relativePath: 'a' }).catch((e: unknown) => e);

    expect(typeof failure).toBe('string');
    expect(failure).toContain('read_skill_file');
  });
});

describe('outside the desktop app', () => {
  beforeEach(() => {
    removeHost();
  });

  it('the scan commands answer locally without sending anything', async () => {
    const { fetchMock } = stubIpc();

    await expect(commands.scanAgents({ sources: [{ path: '/p', kind: 'project' }] })).resolves.toEqual({
      agents: [],
      skills: [],
      issues: [],
    });
    await expect(commands.configureScanWatcher({ sources: [] })).resolves.toBe(0);
    await expect(commands.getSkillScanState()).resolves.toEqual({ firstSeen: {}, lastScanPaths: [] });
    await expect(commands.saveSkillScanState({ firstSeen: { '/a': 1 }, lastScanPaths: ['/a'] })).resolves.toBeUndefined();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each([
    ['  /home/u/project/  ', '/home/u/project'],
    ['C:\\work\\proj\\\\', 'C:\\work\\proj'],
    ['/mixed/\\/', '/mixed'],
    ['/already/clean', '/already/clean'],
    // Nothing would be left: the path is kept as it was given.
    ['/', '/'],
    [' \\ ', ' \\ '],
    ['   ', '   '],
  ])('canonicalizes %j locally as %j', async (path, expected) => {
    stubIpc();

    await expect(commands.canonicalizeScanSourcePath({ path })).resolves.toBe(expected);
  });

  it.each([
    ['no host object', () => removeHost()],
    ['a host without the desktop flag', () => installHost({ desktop: false })],
  ])('the refresh token is neither kept nor found with %s', async (_name, setUp) => {
    setUp();
    const { fetchMock } = stubIpc();

    await expect(commands.storeRefreshToken({ token: 'rt' })).resolves.toBeUndefined();
    await expect(commands.loadRefreshToken()).resolves.toBeNull();
    await expect(commands.deleteRefreshToken()).resolves.toBeUndefined();
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('every other command fails with the desktop-only text', async () => {
    const { fetchMock } = stubIpc();

    const failure = await commands.listLibrarySkills({ refreshStatus: false }).catch((error: unknown) => error);

    expect(fetchMock).not.toHaveBeenCalled();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(sanitizedFailureText(failure, '加载失败')).toBe('此功能仅在 Quillmere 桌面应用中可用，请在应用中打开。');
  });
});
