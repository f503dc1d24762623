// The dialog that picks agents and projects to install into or copy to.

import type { ReactNode } from 'react';
import { agentDisplayName } from '../i18n/agentNames';
import { agentLogo } from './agentLogos';
import { Button } from './Button';
import { Dialog } from './Dialog';
import { Tooltip } from './Tooltip';
import './TargetDialog.css';

export interface TargetOption {
  key: string;
  kind: 'agent' | 'project' | null;
  label?: string;
  toolType?: string;
  iconUrl?: string;
  icon?: ReactNode;
  sublabel?: string;
  disabled?: boolean;
  disabledReason?: string;
  groupLabel?: string;
}

export interface TargetDialogProps {
  open: boolean;
  title: string;
  description?: string;
  options: TargetOption[];
  selectionMode: 'single' | 'multi';
  selectedKeys: string[];
  onSelectionChange: (key: string, selected: boolean) => void;
  agentGroupLabel?: string;
  projectGroupLabel?: string;
  busy: boolean;
  confirmDisabled?: boolean;
  confirmLabel: string;
  cancelLabel: string;
  emptyMessage: string;
  // With no options, a button that looks for targets again.
  scanLabel?: string;
  scanning?: boolean;
  onScan?: () => void;
  warning?: string;
  className?: string;
  onClose: () => void;
  onConfirm: () => void;
}

function optionLabel(option: TargetOption): string {
  return option.label || (option.toolType ? agentDisplayName(option.toolType) : '') || option.key;
}

// The picture beside a target: the caller's, else the agent's logo, a folder for a project, and
// only for an agent with no logo its initial.
function OptionIcon({ option, label }: { option: TargetOption; label: string }) {
  if (option.icon) return <>{option.icon}</>;
  const url = option.iconUrl ?? (option.kind !== 'project' ? agentLogo(option.toolType) : null);
  if (url) return <img src={url} alt="" />;
  if (option.kind === 'project') return <span className="iconfont icon-wenjianjia" />;
  return <>{(label.charAt(0) || '?').toUpperCase()}</>;
}

// Headings: explicit group labels win; otherwise agents and projects get one heading per run.
export function groupHeadings(options: readonly TargetOption[], agentLabel?: string, projectLabel?: string): Array<string | null> {
  const grouped = options.some((option) => option.groupLabel);
  const mixed = options.some((option) => option.kind === 'project') && options.some((option) => option.kind !== 'project');
  return options.map((option, index) => {
    const previous = options[index - 1];
    if (grouped) return option.groupLabel && option.groupLabel !== previous?.groupLabel ? option.groupLabel : null;
    if (!mixed) return null;
    const isProject = option.kind === 'project';
    if (previous && (previous.kind === 'project') === isProject) return null;
    return (isProject ? projectLabel : agentLabel) ?? null;
  });
}

export function TargetDialog(props: TargetDialogProps) {
  const { options, selectedKeys, busy } = props;
  const headings = groupHeadings(options, props.agentGroupLabel, props.projectGroupLabel);
  const nothingSelected = selectedKeys.length === 0;
  return (
    <Dialog
      open={props.open}
      title={props.title}
      description={props.description}
      onClose={() => {
        if (!busy) props.onClose();
      }}
      closeDisabled={busy}
      className={['agent-target-dialog', props.className].filter(Boolean).join(' ')}
      actions={
        <div className="agent-target-dialog__buttons">
          <Button variant="secondary" disabled={busy} onClick={props.onClose}>
            {props.cancelLabel}
          </Button>
          <Button variant="primary" busy={busy} disabled={props.confirmDisabled || nothingSelected} onClick={props.onConfirm}>
            {props.confirmLabel}
          </Button>
        </div>
      }
    >
      {options.length === 0 ? (
        <div className="agent-target-dialog__empty">
          <p>{props.emptyMessage}</p>
          {props.onScan && (
            <Button size="small" variant="secondary" busy={props.scanning} onClick={props.onScan}>
              {props.scanLabel}
            </Button>
          )}
        </div>
      ) : (
        <div className="agent-target-dialog__options" role={props.selectionMode === 'single' ? 'radiogroup' : 'group'} aria-label={props.title}>
          {options.map((option, index) => {
            const label = optionLabel(option);
            const heading = headings[index];
            const checked = selectedKeys.includes(option.key);
            const tip = option.disabled && option.disabledReason ? option.disabledReason : option.sublabel || label;
            return (
              <div key={option.key} className="agent-target-dialog__entry">
                {heading && <div className="agent-target-dialog__group">{heading}</div>}
                <Tooltip content={tip}>
                  <label className={`agent-target-dialog__option${option.disabled ? ' is-disabled' : ''}${checked ? ' is-selected' : ''}`}>
                    <input
                      type={props.selectionMode === 'single' ? 'radio' : 'checkbox'}
                      name="agent-target"
                      checked={checked}
                      disabled={option.disabled || busy}
                      onChange={(event) => props.onSelectionChange(option.key, event.target.checked)}
                    />
                    <span className="agent-target-dialog__icon" aria-hidden="true">
                      <OptionIcon option={option} label={label} />
                    </span>
                    <span className="agent-target-dialog__text">
                      <span className="agent-target-dialog__label">{label}</span>
                      {(option.disabled && option.disabledReason) || option.sublabel ? (
                        <span className="agent-target-dialog__sublabel">
                          {option.disabled && option.disabledReason ? option.disabledReason : option.sublabel}
                        </span>
                      ) : null}
                    </span>
                  </label>
                </Tooltip>
              </div>
            );
          })}
        </div>
      )}
      {props.warning && <p className="agent-target-dialog__warning">{props.warning}</p>}
    </Dialog>
  );
}
