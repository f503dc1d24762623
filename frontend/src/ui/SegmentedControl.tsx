import type { TabOption } from './FilterTabs';
import { OptionGroup } from './OptionGroup';

export interface SegmentedControlProps<V extends string> {
  label: string;
  value: V;
  options: ReadonlyArray<TabOption<V>>;
  onChange: (value: V) => void;
}

export function SegmentedControl<V extends string>(props: SegmentedControlProps<V>) {
  return <OptionGroup block="ui-segmented" {...props} />;
}
