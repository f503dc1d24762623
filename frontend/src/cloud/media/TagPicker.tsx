// The category tag picker: one level-one tag as a pill, up to three of its level-two tags as
// checkboxes. The panel stays inside the dialog so that keyboard focus never leaves it.

import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from '../../i18n';
import { LEVEL_ONE_TAGS, toggleTag } from './tagRules';
import { childTags, tagBySlug, tagLabel } from '../../i18n/categoryTags';

export interface TagPickerProps {
  value: string[];
  onChange: (value: string[]) => void;
  id?: string;
  placeholder: string;
  levelOneTitle: string;
  levelTwoTitle: string;
}

const GAP = 8;

export function TagPicker({ value, onChange, id, placeholder, levelOneTitle, levelTwoTitle }: TagPickerProps) {
  const { locale } = useTranslation();
  const [open, setOpen] = useState(false);
  const [position, setPosition] = useState<{ top: number; left: number; width: number } | null>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const panelId = useId();

  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const trigger = triggerRef.current?.getBoundingClientRect();
      const panel = panelRef.current?.getBoundingClientRect();
      if (!trigger) return;
      const height = panel?.height ?? 0;
      const above = trigger.top - GAP - height;
      const top = above >= GAP ? above : Math.min(trigger.bottom + GAP, window.innerHeight - GAP - height);
      const left = Math.max(GAP, Math.min(trigger.left, window.innerWidth - GAP - trigger.width));
      setPosition({ top: Math.max(GAP, top), left, width: trigger.width });
    };
    place();
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
    };
  }, [open, value]);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (triggerRef.current?.contains(target) || panelRef.current?.contains(target)) return;
      setOpen(false);
    };
    document.addEventListener('pointerdown', onPointer, true);
    return () => document.removeEventListener('pointerdown', onPointer, true);
  }, [open]);

  const onPanelKey = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    setOpen(false);
    triggerRef.current?.focus();
  };

  const levelOne = value[0] && tagBySlug(value[0])?.level === 1 ? value[0] : null;
  const levelTwoCount = value.filter((slug) => tagBySlug(slug)?.level === 2).length;
  const summary = value.length === 0 ? placeholder : value.map((slug) => tagLabel(slug, locale)).join(' · ');

  return (
    <div className="skill-tag-picker">
      <button
        type="button"
        id={id}
        ref={triggerRef}
        className={`skill-tag-picker__trigger${value.length === 0 ? ' is-empty' : ''}`}
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-controls={open ? panelId : undefined}
        onClick={() => setOpen((current) => !current)}
      >
        {summary}
      </button>
      {open && (
        <div
          id={panelId}
          ref={panelRef}
          className="skill-tag-picker__panel"
          role="dialog"
          aria-label={placeholder}
          style={position ? { top: position.top, left: position.left, width: position.width } : { visibility: 'hidden' }}
          onKeyDown={onPanelKey}
        >
          <div className="skill-tag-picker__section-title">{levelOneTitle}</div>
          <div className="skill-tag-picker__pills">
            {LEVEL_ONE_TAGS.map((tag) => (
              <button
                key={tag.slug}
                type="button"
                className={`skill-tag-picker__pill${levelOne === tag.slug ? ' is-selected' : ''}`}
                aria-pressed={levelOne === tag.slug}
                onClick={() => onChange(toggleTag(value, tag.slug))}
              >
                {tagLabel(tag.slug, locale)}
              </button>
            ))}
          </div>
          {levelOne && (
            <>
              <div className="skill-tag-picker__section-title">{levelTwoTitle}</div>
              <div className="skill-tag-picker__checks">
                {childTags(levelOne).map((tag) => {
                  const checked = value.includes(tag.slug);
                  return (
                    <label key={tag.slug} className="skill-tag-picker__check">
                      <input
                        type="checkbox"
                        checked={checked}
                        disabled={!checked && levelTwoCount >= 3}
                        onChange={() => onChange(toggleTag(value, tag.slug))}
                      />
                      <span>{tagLabel(tag.slug, locale)}</span>
                    </label>
                  );
                })}
              </div>
            </>
          )}
        </div>
      )}
    </div>
  );
}
