// Operations on the calling window, through the host's window plugin, and the program's version,
// through its app plugin. Callers treat every failure of a window control as "nothing happened": a
// window control must never surface an error.

import { invoke } from './transport';

const windowCommand = <T = null>(name: string, args?: Record<string, unknown>) => invoke<T>(`plugin:window|${name}`, args);

export const minimizeWindow = () => windowCommand('minimize');
export const toggleMaximizeWindow = () => windowCommand('toggle_maximize');
export const closeWindow = () => windowCommand('close');
export const startDraggingWindow = () => windowCommand('start_dragging');
export const isWindowMaximized = () => windowCommand<boolean>('is_maximized');
export const setNativeWindowTheme = (theme: 'light' | 'dark' | null) => windowCommand('set_theme', { theme });
export const setWindowSize = (width: number, height: number) => windowCommand('set_size', { value: { Logical: { width, height } } });
export const appVersion = () => invoke<string>('plugin:app|version');
