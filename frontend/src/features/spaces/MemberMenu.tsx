// The menu of a member row: a trigger showing the row's role, and the role choices, the
// ownership hand-over and the removal (or leaving, on the user's own row). Escape closes the menu
// only, never the dialog around it.

import { ActionsMenu, type MenuItem } from '../../ui/SkillCard';

export type MemberMenuItem = MenuItem;

export function MemberMenu({ triggerLabel, accessibleName, items }: { triggerLabel: string; accessibleName: string; items: MemberMenuItem[] }) {
  return (
    <ActionsMenu
      label={accessibleName}
      items={items}
      triggerClassName="member-menu__trigger"
      triggerContent={
        <>
          {triggerLabel}
          <i className="iconfont icon-chevron-down-bold" aria-hidden="true" />
        </>
      }
      menuClassName="member-menu"
    />
  );
}
