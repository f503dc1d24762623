// The skill detail page of a device skill: overview with the rendered SKILL.md, a file browser
// with previews, and the editor launch.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  detectSkillEditors,
  launchSkillEditor,
  openLocalPath,
  readSkillFile,
  sanitizedFailureText,
  type ManifestFile,
  type SkillEditorInfo,
  type SkillManifest,
} from '../../bridge';
import { relativeTime, useTranslation } from '../../i18n';
import { useSettingsStore } from '../../stores';
import { Dialog } from '../../ui';
import { agentLogo } from '../../ui/agentLogos';
import { parseReference, useCover, useSkillIcon, type IconCandidate } from '../../cloud/media';
import { SkillCover, SkillIcon, isCoverMode, menuPosition } from '../../ui/SkillCard';
import {
  clampZoom,
  fitZoom,
  folderEntries,
  formatSize,
  isImageFile,
  readForView,
  skillDocumentPath,
  sourceLabel,
  viewText,
  ZOOM_STEP,
  type FileChanges,
} from './fileTree';
import { Markdown } from './Markdown';
import { splitFrontMatter } from './markdown';
import { tagLabel } from '../../i18n/categoryTags';

export interface DeviceDetail {
  id: string;
  name: string;
  tone: number;
  tags: string[];
  version: string | null;
  modifiedAt: number | null;
  description: string | null;
  cloudMissing: boolean;
  sourceBadge: string | null;
  // Where the skill was imported from, shown as "来源：" and its host.
  sourceUrl?: string | null;
  folder: string;
  manifest: SkillManifest;
  fileChanges: FileChanges | null;
  icon: string | null;
  coverReference: string | null;
  displayStyle: string | null;
}

type Section = 'overview' | 'files' | 'versions';

const decoder = new TextDecoder('utf-8');

// The file manager has the folder icon; an editor has the logo of its id, else a letter.
function EditorIcon({ id }: { id: string }) {
  if (id === 'explorer') return <i className="iconfont icon-wenjianjia" aria-hidden="true" />;
  const logo = agentLogo(id);
  if (logo) return <img className="skill-editor-launch__logo" src={logo} alt="" aria-hidden="true" />;
  return (
    <span className="skill-editor-launch__logo skill-editor-launch__logo--fallback" aria-hidden="true">
      {(id.charAt(0) || '?').toUpperCase()}
    </span>
  );
}

function EditorLaunch({ path, onLaunchFailed }: { path: string; onLaunchFailed: (message: string) => void }) {
  const { t } = useTranslation();
  const [editors, setEditors] = useState<SkillEditorInfo[] | null>(null);
  const [open, setOpen] = useState(false);
  const [launching, setLaunching] = useState(false);
  const [position, setPosition] = useState<{ top: number; left: number } | null>(null);
  const stored = useSettingsStore((state) => state.skillEditEditorId);
  const toggleRef = useRef<HTMLButtonElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    detectSkillEditors()
      .then((found) => live && setEditors(Array.isArray(found) ? found : []))
      .catch(() => live && setEditors([]));
    return () => {
      live = false;
    };
  }, []);

  useLayoutEffect(() => {
    if (!open) return;
    const trigger = toggleRef.current?.getBoundingClientRect();
    const menu = menuRef.current;
    if (trigger && menu) setPosition(menuPosition(trigger, { width: menu.offsetWidth, height: menu.offsetHeight }, { height: window.innerHeight }));
    const onPress = (event: MouseEvent) => {
      if (!toggleRef.current?.contains(event.target as Node) && !menuRef.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.stopPropagation();
        setOpen(false);
      }
    };
    document.addEventListener('mousedown', onPress);
    window.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('mousedown', onPress);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  if (editors === null || !path) return null;
  const all = [{ id: 'explorer', label: t('skillEditors.explorer') }, ...editors];
  const current = all.find((editor) => editor.id === stored) ?? all[0];

  async function launch(editor: { id: string; label: string }) {
    if (launching) return;
    setOpen(false);
    setLaunching(true);
    try {
      if (editor.id === 'explorer') await openLocalPath({ path });
      else await launchSkillEditor({ editorId: editor.id, path });
      useSettingsStore.getState().setSkillEditEditorId(editor.id);
    } catch {
      onLaunchFailed(t('skillEditors.launchFailed', { editor: editor.label }));
    } finally {
      setLaunching(false);
    }
  }

  return (
    <div className="skill-editor-launch">
      <button
        type="button"
        className="ui-button ui-button--secondary skill-editor-launch__main"
        title={current?.label}
        aria-label={t('skillEditors.openWith')}
        disabled={launching}
        onClick={() => current && void launch(current)}
      >
        <EditorIcon id={current?.id ?? 'explorer'} /> {current?.label}
      </button>
      <button
        ref={toggleRef}
        type="button"
        className="ui-button ui-button--secondary skill-editor-launch__toggle"
        aria-label={t('skillEditors.choose')}
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={launching}
        onClick={() => {
          setPosition(null);
          setOpen((value) => !value);
        }}
      >
        <i className="iconfont icon-chevron-down-bold" aria-hidden="true" />
      </button>
      {open && (
        <div
          ref={menuRef}
          role="menu"
          className="skill-actions-menu"
          style={{ position: 'fixed', top: position?.top ?? 0, left: position?.left ?? 0, visibility: position ? 'visible' : 'hidden' }}
        >
          {all.map((editor) => (
            <button key={editor.id} type="button" role="menuitem" className="skill-actions-menu__item" onClick={() => void launch(editor)}>
              <EditorIcon id={editor.id} />
              {editor.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

// Reads one file of the shown manifest: from the cloud's blobs when a reader is given, else from
// the local folder.
export type SkillFileReader = (file: ManifestFile) => Promise<Uint8Array>;

function useFileRead(rootPath: string, fileReader?: SkillFileReader) {
  // `skipped`: the file view does not read what it would not show.
  const [state, setState] = useState<{ path: string; bytes: Uint8Array | null; error: string | null; reading: boolean; skipped?: boolean } | null>(
    null,
  );
  const { t } = useTranslation();
  const ticket = useRef(0);
  const read = useCallback(
    (path: string, files: readonly ManifestFile[], forView = false) => {
      const mine = ++ticket.current;
      const file = files.find((candidate) => candidate.path === path);
      if (!file) {
        setState({ path, bytes: null, error: t('deviceSkills.detailReadFailed'), reading: false });
        return;
      }
      if (forView && !readForView(file)) {
        setState({ path, bytes: null, error: null, reading: false, skipped: true });
        return;
      }
      setState({ path, bytes: null, error: null, reading: true });
      (fileReader ? fileReader(file) : readSkillFile({ rootPath, relativePath: path }))
        .then((bytes) => {
          if (mine === ticket.current) setState({ path, bytes, error: null, reading: false });
        })
        .catch((error: unknown) => {
          if (mine !== ticket.current) return;
          const text = `${t('deviceSkills.detailReadFailed')}: ${sanitizedFailureText(error, t('deviceSkills.detailReadFailed'), t)}`;
          setState({ path, bytes: null, error: text, reading: false });
        });
    },
    [rootPath, fileReader, t],
  );
  const clear = useCallback(() => {
    ticket.current += 1;
    setState(null);
  }, []);
  return { state, read, clear };
}

function ImagePreview({ bytes, mime }: { bytes: Uint8Array; mime: string | null }) {
  const { t } = useTranslation();
  const [zoom, setZoom] = useState(1);
  const [natural, setNatural] = useState({ width: 0, height: 0 });
  const areaRef = useRef<HTMLDivElement>(null);
  const url = useMemo(() => URL.createObjectURL(new Blob([bytes.slice()], { type: mime || 'application/octet-stream' })), [bytes, mime]);
  useEffect(() => () => URL.revokeObjectURL(url), [url]);

  const fit = useCallback((size: { width: number; height: number }) => {
    const area = areaRef.current;
    if (!area) return 1;
    const style = getComputedStyle(area);
    const width = area.clientWidth - parseFloat(style.paddingLeft || '0') - parseFloat(style.paddingRight || '0');
    const height = area.clientHeight - parseFloat(style.paddingTop || '0') - parseFloat(style.paddingBottom || '0');
    return fitZoom({ width, height }, size);
  }, []);

  return (
    <div className="skill-detail__image">
      <div className="skill-detail__zoom" role="group" aria-label={t('skillDetail.imageZoom')}>
        <button type="button" aria-label={t('skillDetail.zoomOut')} onClick={() => setZoom((z) => clampZoom(z / ZOOM_STEP))}>
          −
        </button>
        <button type="button" aria-label={t('skillDetail.fitImage')} onClick={() => setZoom(fit(natural))}>
          {Math.round(zoom * 100)}%
        </button>
        <button type="button" aria-label={t('skillDetail.zoomIn')} onClick={() => setZoom((z) => clampZoom(z * ZOOM_STEP))}>
          +
        </button>
      </div>
      <div
        ref={areaRef}
        className="skill-detail__image-area"
        onWheel={(event) => {
          if (!event.ctrlKey && !event.metaKey) return;
          event.preventDefault();
          setZoom((z) => clampZoom(event.deltaY < 0 ? z * ZOOM_STEP : z / ZOOM_STEP));
        }}
      >
        <img
          src={url}
          alt=""
          style={natural.width ? { width: natural.width * zoom, height: natural.height * zoom } : undefined}
          onLoad={(event) => {
            const size = { width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight };
            setNatural(size);
            setZoom(fit(size));
          }}
        />
      </div>
    </div>
  );
}

export interface HeaderMediaInputs {
  context: 'device' | 'cloud';
  detail: Pick<DeviceDetail, 'id' | 'icon' | 'coverReference' | 'manifest'>;
  iconWorkspaceId?: string | null;
  iconSkillId?: string | null;
  workspaceId?: string | null;
  fileReader?: SkillFileReader;
}

// Where the header's cover and icon come from. The ids that fetch cloud media are the ones the
// caller names; a cloud skill falls back to its space and its own id, while a device skill
// without them has no cloud media to fetch. Only a device skill has a folder to read an icon from.
export function headerMedia({ context, detail, iconWorkspaceId, iconSkillId, workspaceId, fileReader }: HeaderMediaInputs) {
  const cloud = context === 'cloud';
  const ids = {
    workspaceId: iconWorkspaceId || (cloud ? workspaceId || null : null),
    skillId: iconSkillId || (cloud ? detail.id : null),
  };
  const files = detail.manifest.files;
  const icon: IconCandidate = {
    icon: detail.icon,
    declaredIcon: detail.manifest.declaredIcon ?? null,
    rootPath: cloud ? null : detail.manifest.rootPath,
    fileReader: fileReader ? (file) => fileReader(files.find((candidate) => candidate.path === file.path) ?? (file as ManifestFile)) : null,
    manifest: detail.manifest,
    ...ids,
  };
  return { cover: { reference: detail.coverReference, ...ids }, icon };
}

// The header's cover when the skill shows one, else its icon.
function DetailVisual({ detail, media }: { detail: DeviceDetail; media: ReturnType<typeof headerMedia> }) {
  const cover = useCover(media.cover.reference, media.cover.workspaceId, media.cover.skillId);
  const iconUrl = useSkillIcon([media.icon]);
  const kind = parseReference(detail.coverReference)?.kind;
  const reference = cover.status !== 'failed' && (kind === 'blob' || kind === 'local') ? detail.coverReference : null;
  if (isCoverMode(reference, cover.url, detail.displayStyle)) {
    return (
      <div className="skill-detail__cover">
        <SkillCover url={cover.url} />
      </div>
    );
  }
  return (
    <div className="skill-detail__icon">
      <SkillIcon
        name={detail.name}
        tone={detail.tone}
        url={iconUrl}
        letterClass="skill-card__icon"
        imageClass="skill-card__icon skill-card__icon--image"
      />
    </div>
  );
}

export interface DetailDialogProps {
  detail: DeviceDetail | null;
  onClose: () => void;
  onUninstall?: () => void;
  onLaunchFailed: (message: string) => void;
  // Cloud actions of an attributed skill, and its cloud versions as a section of their own.
  extraActions?: ReactNode;
  versions?: ReactNode;
  // Beside the name (a share button), and under it (where the skill is installed).
  titleActions?: ReactNode;
  headingExtra?: ReactNode;
  // Actions over the files as a whole (a reset of local edits), shown above the file browser.
  fileActions?: ReactNode;
  // A skill of a cloud space: its files come from the cloud and there is no local folder to open.
  context?: 'device' | 'cloud';
  fileReader?: SkillFileReader;
  // The ids that fetch the skill's cloud icon and cover; a cloud skill's space stands in for the first.
  iconWorkspaceId?: string | null;
  iconSkillId?: string | null;
  workspaceId?: string | null;
}

export function DetailDialog({
  detail,
  onClose,
  onUninstall,
  onLaunchFailed,
  extraActions,
  versions,
  titleActions,
  headingExtra,
  fileActions,
  context = 'device',
  fileReader,
  iconWorkspaceId,
  iconSkillId,
  workspaceId,
}: DetailDialogProps) {
  const { t, locale } = useTranslation();
  const [section, setSection] = useState<Section>('overview');
  const [folder, setFolder] = useState('');
  const [selected, setSelected] = useState<string | null>(null);
  const rootPath = detail?.manifest.rootPath ?? '';
  const files = detail?.manifest.files ?? [];
  const documentPath = skillDocumentPath(files);
  const doc = useFileRead(rootPath, fileReader);
  const preview = useFileRead(rootPath, fileReader);
  const { read: readDoc, clear: clearDoc } = doc;
  const { clear: clearPreview } = preview;
  const detailId = detail?.id ?? null;

  // Another skill (or document) opens on its overview with nothing selected. The reset happens while
  // rendering, not in an effect: an effect runs after the dialog is on screen, and would undo a
  // section the user picked in that moment.
  const shownKey = `${detailId ?? ''}\u0000${documentPath ?? ''}`;
  const [resetKey, setResetKey] = useState(shownKey);
  if (resetKey !== shownKey) {
    setResetKey(shownKey);
    setSection('overview');
    setFolder('');
    setSelected(null);
  }

  useEffect(() => {
    clearPreview();
    if (documentPath) readDoc(documentPath, files);
    else clearDoc();
    // Only a new skill or document resets the dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [detailId, documentPath]);

  if (!detail) return null;

  const changes = detail.fileChanges;
  const changeCount = changes ? Object.keys(changes.byPath).length + changes.deleted.length : 0;
  const time = detail.modifiedAt !== null ? relativeTime(detail.modifiedAt, locale, t('common.justNow')) : '';

  function switchSection(next: Section) {
    setSection(next);
    setSelected(null);
    setFolder('');
    preview.clear();
    if (next === 'overview' && documentPath) doc.read(documentPath, files);
  }

  const docText = doc.state?.bytes ? decoder.decode(doc.state.bytes) : null;
  const deletedPaths = new Set(changes?.deleted.map((file) => file.path) ?? []);
  const selectedFile = selected ? files.find((file) => file.path === selected) : undefined;

  const breadcrumbs = (path: string, last: boolean) => {
    const segments = path.split('/').filter(Boolean);
    return segments.map((segment, index) => {
      const target = segments.slice(0, index + 1).join('/');
      const isLast = index === segments.length - 1;
      return (
        <span key={target} className="skill-detail__crumb">
          {isLast && last ? (
            <span>{segment}</span>
          ) : (
            <button
              type="button"
              onClick={() => {
                setSelected(null);
                preview.clear();
                setFolder(target);
              }}
            >
              {segment}
            </button>
          )}
          {!isLast && <span aria-hidden="true"> / </span>}
        </span>
      );
    });
  };

  function renderPreview() {
    if (!selected || !detail) return null;
    const state = preview.state;
    let body;
    const isImage = !!selectedFile && isImageFile(selectedFile);
    const text = state?.bytes && !isImage ? viewText(state.bytes) : null;
    if (deletedPaths.has(selected)) body = <p className="skill-detail__hint">{t('skillDetail.deletedPreviewHint')}</p>;
    else if (!state || state.reading) body = <p className="skill-detail__hint">{t('deviceSkills.loadingDetails')}</p>;
    else if (state.error) body = <p className="skill-detail__error">{state.error}</p>;
    else if (state.bytes && selectedFile && isImage) body = <ImagePreview bytes={state.bytes} mime={selectedFile.mime} />;
    else if (text === null) {
      const size = state.bytes?.length ?? selectedFile?.size ?? 0;
      body = (
        <div className="skill-detail__unshown">
          <p className="skill-detail__hint">{t('skillDetail.notShownAsText', { size: formatSize(size) })}</p>
          {context === 'device' && <EditorLaunch path={detail.folder} onLaunchFailed={onLaunchFailed} />}
        </div>
      );
    } else if (selected.toLowerCase().endsWith('.md')) {
      const split = splitFrontMatter(text);
      body = (
        <>
          {split.meta.map((line, index) => (
            <p key={index} className="skill-detail__meta-line">
              {line}
            </p>
          ))}
          <Markdown source={split.body} />
        </>
      );
    } else body = <pre className="skill-detail__text">{text}</pre>;
    return (
      <div className="skill-detail__preview">
        <div className="skill-detail__browser-head">
          <button
            type="button"
            className="skill-detail__back"
            onClick={() => {
              setSelected(null);
              preview.clear();
            }}
          >
            {t('skillDetail.back')}
          </button>
          <span className="skill-detail__crumbs">{breadcrumbs(selected, true)}</span>
        </div>
        {body}
      </div>
    );
  }

  function renderBrowser() {
    const entries = folderEntries(files, folder, changes, locale);
    const badgeKey = { added: 'skillDetail.fileAdded', modified: 'skillDetail.fileModified', deleted: 'skillDetail.fileDeleted' } as const;
    return (
      <div className="skill-detail__browser">
        <div className="skill-detail__browser-head">
          {folder ? (
            <>
              <button
                type="button"
                className="skill-detail__back"
                onClick={() => setFolder(folder.includes('/') ? folder.slice(0, folder.lastIndexOf('/')) : '')}
              >
                {t('skillDetail.back')}
              </button>
              <span className="skill-detail__crumbs">{breadcrumbs(folder, true)}</span>
            </>
          ) : (
            <span className="skill-detail__file-count">{t('skillDetail.fileCount', { count: files.length })}</span>
          )}
          {changeCount > 0 && <span className="skill-detail__change-summary">{t('skillDetail.changeSummary', { count: changeCount })}</span>}
        </div>
        <ul className="skill-detail__entries">
          {entries.map((entry) => (
            <li key={entry.path}>
              <button
                type="button"
                className={`skill-detail__entry skill-detail__entry--${entry.kind}${entry.deleted || entry.wholeChange === 'deleted' ? ' is-deleted' : ''}`}
                title={entry.kind === 'file' ? entry.path : undefined}
                onClick={() => {
                  if (entry.kind === 'directory') {
                    setFolder(entry.path);
                    return;
                  }
                  setSelected(entry.path);
                  if (!entry.deleted) preview.read(entry.path, files, true);
                  else preview.clear();
                }}
              >
                <i className={`iconfont ${entry.kind === 'directory' ? 'icon-wenjianjia' : 'icon-wenjian'}`} aria-hidden="true" />
                <span className="skill-detail__entry-name">{entry.name}</span>
                {entry.kind === 'directory' ? (
                  entry.wholeChange ? (
                    <span className={`skill-detail__change skill-detail__change--${entry.wholeChange}`}>{t(badgeKey[entry.wholeChange])}</span>
                  ) : entry.change ? (
                    <span className={`skill-detail__dot skill-detail__dot--${entry.change}`} aria-hidden="true" />
                  ) : null
                ) : (
                  <>
                    {entry.change && (
                      <span className={`skill-detail__change skill-detail__change--${entry.change}`}>{t(badgeKey[entry.change])}</span>
                    )}
                    <span className="skill-detail__size">{formatSize((entry.file ?? entry.deleted)?.size ?? 0)}</span>
                  </>
                )}
              </button>
            </li>
          ))}
        </ul>
      </div>
    );
  }

  const badges = [
    ...detail.tags.map((tag) => tagLabel(tag, locale)).filter(Boolean),
    time ? t(context === 'cloud' ? 'deviceSkills.badgeUpdated' : 'deviceSkills.lastModified', { time }) : '',
    detail.version ? `v${detail.version}` : '',
  ].filter(Boolean);
  const docBody = docText !== null ? splitFrontMatter(docText).body : null;

  return (
    <Dialog open bare onClose={onClose} className="skill-detail-page">
      <div className="skill-detail">
        <nav className="skill-detail__nav">
          <button type="button" className="skill-detail__nav-item skill-detail__nav-back" onClick={onClose}>
            <i className="iconfont icon-chevron-left-bold" aria-hidden="true" /> {t('skillDetail.back')}
          </button>
          <button
            type="button"
            className={`skill-detail__nav-item${section === 'overview' ? ' is-active' : ''}`}
            aria-pressed={section === 'overview'}
            onClick={() => switchSection('overview')}
          >
            {t('skillDetail.overview')}
          </button>
          <button
            type="button"
            className={`skill-detail__nav-item${section === 'files' ? ' is-active' : ''}`}
            aria-pressed={section === 'files'}
            onClick={() => switchSection('files')}
          >
            {t('skillDetail.files')}
            {changeCount > 0 && <span className="skill-detail__dot" aria-hidden="true" />}
          </button>
          {versions && (
            <button
              type="button"
              className={`skill-detail__nav-item${section === 'versions' ? ' is-active' : ''}`}
              aria-pressed={section === 'versions'}
              onClick={() => switchSection('versions')}
            >
              {t('skillDetail.versions')}
            </button>
          )}
        </nav>
        <div className="skill-detail__main">
          <header className="skill-detail__header">
            <DetailVisual detail={detail} media={headerMedia({ context, detail, iconWorkspaceId, iconSkillId, workspaceId, fileReader })} />
            <div className="skill-detail__heading">
              <div className="skill-detail__title-row">
                <h1 className="skill-detail__title">{detail.name}</h1>
                {titleActions}
              </div>
              {context === 'device' && (time || detail.cloudMissing || detail.sourceBadge) && (
                <div className="skill-detail__subtitle">
                  {time && <span>{t('deviceSkills.lastModified', { time })}</span>}
                  {detail.cloudMissing ? (
                    <span className="skill-card__badge skill-card__badge--danger">{t('skillDetail.cloudMissing')}</span>
                  ) : detail.sourceBadge ? (
                    <span className="skill-card__badge">{t(detail.sourceBadge === 'personal' ? 'nav.personalSkills' : 'nav.teamSkills')}</span>
                  ) : null}
                </div>
              )}
              {headingExtra}
            </div>
            <div className="skill-detail__actions">
              {context === 'device' && <EditorLaunch path={detail.folder} onLaunchFailed={onLaunchFailed} />}
              {extraActions}
              {onUninstall && (
                <button type="button" className="ui-button ui-button--danger" onClick={onUninstall}>
                  {t('deviceSkills.uninstall')}
                </button>
              )}
            </div>
          </header>
          <section className="skill-detail__content">
            {section === 'overview' ? (
              <div className="skill-detail__overview">
                {detail.description && <p className="skill-detail__description">{detail.description}</p>}
                {detail.sourceUrl && (
                  <p className="skill-detail__source">
                    {t('skillDetail.source')}：
                    <a href={detail.sourceUrl} target="_blank" rel="noreferrer noopener">
                      {sourceLabel(detail.sourceUrl)}
                    </a>
                  </p>
                )}
                {badges.length > 0 && (
                  <div className="skill-detail__badges">
                    {badges.map((badge, index) => (
                      <span key={index} className="skill-card__badge">
                        {badge}
                      </span>
                    ))}
                  </div>
                )}
                {(detail.description || badges.length > 0) && <hr className="skill-detail__divider" />}
                {doc.state?.reading && <p className="skill-detail__hint">{t('deviceSkills.loadingDetails')}</p>}
                {doc.state?.error && <p className="skill-detail__error">{doc.state.error}</p>}
                {docBody !== null && <Markdown source={docBody} />}
              </div>
            ) : section === 'versions' ? (
              versions
            ) : (
              <>
                {fileActions && <div className="skill-detail__file-actions">{fileActions}</div>}
                {selected ? renderPreview() : renderBrowser()}
              </>
            )}
          </section>
        </div>
      </div>
    </Dialog>
  );
}
