// Keeping the application itself up to date.

export { UpdateScheduler } from './UpdateScheduler';
export { UpdateButton } from './UpdateButton';
export { UpdateControls } from './UpdateControls';
export { useUpdateStore } from './updateStore';
export { LegacyBundleBanner } from './LegacyBundleBanner';
