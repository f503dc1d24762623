import { OptionGroup, type TabOption } from './OptionGroup';

export type { TabOption };

export interface FilterTabsProps<V extends string> {
  label: string;
  value: V;
  options: ReadonlyArray<TabOption<V>>;
  onChange: (value: V) => void;
  className?: string;
}

// With a single option there is nothing to filter between, so nothing is shown.
export function FilterTabs<V extends string>(props: FilterTabsProps<V>) {
  if (props.options.length <= 1) return null;
  return <OptionGroup block="ui-filter-tabs" {...props} />;
}
