// The front end's only way to the desktop back end: commands, events, the
// host's plugins it uses, desktop detection and the user-facing failure text.

export { listen, type BackendEvents, type BridgeEvent, type EventHandler, type UnlistenFn } from './events';
export { hasDesktopBridge, isDesktop } from './presence';
export {
  appVersion,
  closeWindow,
  isWindowMaximized,
  minimizeWindow,
  setWindowSize,
  setNativeWindowTheme,
  startDraggingWindow,
  toggleMaximizeWindow,
} from './window';
export {
  autostartIsEnabled,
  disableAutostart,
  emitEvent,
  enableAutostart,
  encodeWebp,
  imageRgba,
  imageSize,
  pickFolder,
  pickFolders,
  pickSaveFile,
  readClipboardImage,
  releaseResource,
  writeClipboardImage,
} from './plugins';
export { ClipboardWriteError, copyText, externalAddress, openExternal } from './external';
export { FAILURE_TEXT_KEYS, isSensitiveText, sanitizedFailureText, setCurrentLocaleTranslator, type TranslateFn } from './failureText';
export { setSignedInUserSource, signedInUserId } from './signedInUser';
export { fromJsonBytes, toJsonBytes, type ByteInput } from './bytes';
export * from './commands';
export type * from './wire.generated';
