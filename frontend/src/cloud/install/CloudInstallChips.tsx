// The footer row of a cloud card: one chip per target that holds the skill, as many as fit, the
// rest behind a "more" list, and a button to install to further targets.

import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from '../../i18n';
import { agentLogo, Tooltip } from '../../ui';
import { morePanelPosition, visibleChipCount } from './chipsFit';

export interface InstalledTarget {
  key: string;
  kind: 'project' | 'agent';
  toolType: string | null;
  name: string;
  deploymentIds: string[];
}

export interface CloudInstallChipsProps {
  targets: InstalledTarget[];
  showLabel?: boolean;
  removingKey?: string | null;
  // The agent's logo for an agent chip, when not the agent's own; a project chip shows the folder icon.
  logo?: (target: InstalledTarget) => ReactNode;
  onRemove: (target: InstalledTarget) => void;
  onAdd: () => void;
}

function ChipIcon({ target, logo }: { target: InstalledTarget; logo?: (target: InstalledTarget) => ReactNode }) {
  if (target.kind === 'project') return <i className="iconfont icon-wenjianjia" aria-hidden="true" />;
  if (logo) return <>{logo(target)}</>;
  // An agent without a logo of its own shows its initial, so a chip without its name still says whose it is.
  const image = agentLogo(target.toolType);
  return image ? (
    <img className="cloud-install-chip__logo" src={image} alt="" aria-hidden="true" draggable={false} />
  ) : (
    <span className="cloud-install-chip__letter" aria-hidden="true">
      {target.name.slice(0, 1).toUpperCase()}
    </span>
  );
}

function Chip({
  target,
  busy,
  logo,
  onRemove,
  withName,
}: {
  target: InstalledTarget;
  busy: boolean;
  logo?: (target: InstalledTarget) => ReactNode;
  onRemove: () => void;
  withName: boolean;
}) {
  const { t } = useTranslation();
  const label = t('skills.removeDeploymentTooltip', { name: target.name });
  return (
    <span className={`cloud-install-chip${busy ? ' is-busy' : ''}`} data-key={target.key}>
      <ChipIcon target={target} logo={logo} />
      {(withName || target.kind === 'project') && <span className="cloud-install-chip__name">{target.name}</span>}
      <Tooltip content={label}>
        <button type="button" className="cloud-install-chip__remove" aria-label={label} disabled={busy} onClick={onRemove}>
          {busy ? <span className="ui-spinner" aria-hidden="true" /> : <i className="iconfont icon-x-bold" aria-hidden="true" />}
        </button>
      </Tooltip>
    </span>
  );
}

export function CloudInstallChips({ targets, showLabel = true, removingKey = null, logo, onRemove, onAdd }: CloudInstallChipsProps) {
  const { t } = useTranslation();
  const rowRef = useRef<HTMLDivElement>(null);
  const measureRef = useRef<HTMLDivElement>(null);
  const moreRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const [visible, setVisible] = useState(targets.length);
  const [panel, setPanel] = useState<{ top: number; left: number } | null>(null);

  useLayoutEffect(() => {
    const row = rowRef.current;
    const measure = measureRef.current;
    if (!row || !measure) return;
    const widthOf = (element: Element | null) => (element ? element.getBoundingClientRect().width || null : null);
    const recompute = () => {
      setVisible(
        visibleChipCount({
          container: widthOf(row),
          label: showLabel ? widthOf(measure.querySelector('[data-measure="label"]')) : 0,
          chips: [...measure.querySelectorAll('[data-measure="chip"]')].map(widthOf),
          more: widthOf(measure.querySelector('[data-measure="more"]')),
          add: widthOf(measure.querySelector('[data-measure="add"]')),
        }),
      );
    };
    // Without chips only the add button shows: there is nothing to fit.
    if (targets.length === 0) return;
    if (typeof ResizeObserver === 'undefined') {
      recompute();
      return;
    }
    // The observer's first report comes after the page's layout and before it is painted: fitting
    // the chips there costs no layout of its own while a whole grid of cards is being built.
    const observer = new ResizeObserver(recompute);
    observer.observe(row);
    return () => observer.disconnect();
  }, [targets, showLabel]);

  useLayoutEffect(() => {
    if (!panel) return;
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (moreRef.current?.contains(target) || panelRef.current?.contains(target)) return;
      setPanel(null);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setPanel(null);
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey);
    };
  }, [panel]);

  const shown = targets.slice(0, visible);
  const hidden = targets.slice(visible);
  const openMore = () => {
    const button = moreRef.current;
    if (!button) return;
    const rect = button.getBoundingClientRect();
    setPanel(morePanelPosition(rect, { width: 220, height: 40 * hidden.length + 8 }, { height: window.innerHeight }));
  };
  const addLabel = t('skills.addInstallTargetLabel');
  const moreLabel = t('skills.installedMoreLabel');
  const addButton = (
    <Tooltip content={addLabel}>
      <button type="button" className="cloud-install-chips__add" aria-label={addLabel} onClick={onAdd}>
        <i className="iconfont icon-add-blod" aria-hidden="true" />
      </button>
    </Tooltip>
  );

  return (
    <div className="cloud-install-chips" ref={rowRef} onClick={(event) => event.stopPropagation()}>
      <div className="cloud-install-chips__measure" ref={measureRef} aria-hidden="true">
        {showLabel && <span data-measure="label">{t('skills.installedLabel')}</span>}
        {targets.map((target) => (
          <span key={target.key} data-measure="chip" className="cloud-install-chip">
            <ChipIcon target={target} logo={logo} />
            {target.kind === 'project' && <span className="cloud-install-chip__name">{target.name}</span>}
            <span className="cloud-install-chip__remove" />
          </span>
        ))}
        <span data-measure="more" className="cloud-install-chips__more">
          +{targets.length}
        </span>
        <span data-measure="add" className="cloud-install-chips__add" />
      </div>
      {showLabel && targets.length > 0 && <span className="cloud-install-chips__label">{t('skills.installedLabel')}</span>}
      {shown.map((target) => (
        <Chip key={target.key} target={target} busy={removingKey === target.key} logo={logo} withName={false} onRemove={() => onRemove(target)} />
      ))}
      {hidden.length > 0 && (
        <button
          type="button"
          ref={moreRef}
          className="cloud-install-chips__more"
          aria-label={moreLabel}
          onClick={() => (panel ? setPanel(null) : openMore())}
        >
          +{hidden.length}
        </button>
      )}
      {addButton}
      {panel &&
        createPortal(
          <div className="cloud-install-chips__panel" ref={panelRef} role="list" style={{ top: panel.top, left: panel.left }}>
            {hidden.map((target) => (
              <div role="listitem" key={target.key}>
                <Chip target={target} busy={removingKey === target.key} logo={logo} withName onRemove={() => onRemove(target)} />
              </div>
            ))}
          </div>,
          document.body,
        )}
    </div>
  );
}
