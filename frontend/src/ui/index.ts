// The component kit: the building blocks every page is made of, with their keyboard and focus
// behaviour. Class names all start with "ui-" (the segmented pill is the one exception).

export { Alert, type AlertProps } from './Alert';
export { Button, type ButtonProps, type ButtonVariant, type ButtonSize } from './Button';
export { IconButton, type IconButtonProps } from './IconButton';
export { Dialog, type DialogProps } from './Dialog';
export { ErrorBoundary, type ErrorBoundaryProps } from './ErrorBoundary';
export { PromptDialog, type PromptDialogProps } from './PromptDialog';
export { DropdownSelect, type DropdownOption, type DropdownSelectProps } from './DropdownSelect';
export { Field, type FieldProps } from './Field';
export { Switch, type SwitchProps } from './Switch';
export { EmptyState, type EmptyStateProps } from './EmptyState';
export { FilterTabs, type FilterTabsProps, type TabOption } from './FilterTabs';
export { SegmentedControl, type SegmentedControlProps } from './SegmentedControl';
export { SegmentedPill, type SegmentedPillProps, type PillOption } from './SegmentedPill';
export { ScrollCollapse, type ScrollCollapseProps } from './ScrollCollapse';
export { Tooltip, type TooltipProps } from './Tooltip';
export { ImageChoicePopover, type ImageChoiceItem, type ImageChoicePopoverProps } from './ImageChoicePopover';
export { ToastProvider } from './toast/ToastProvider';
export { useToast, setToastTelemetryRecorder, type ToastApi, type ToastKind, type ToastOptions } from './toast/toastContext';
export { focusableWithin } from './focus';
export { useListAnimation, prefersReducedMotion, LIST_ANIMATION_MS, type ListAnimationOptions } from './useListAnimation';
export { defaultTone } from './iconTone';
export { agentLogo } from './agentLogos';
export { deferred, type DeferredComponent } from './deferred';
