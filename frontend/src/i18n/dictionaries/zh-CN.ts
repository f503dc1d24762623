// Reference texts. Every other dictionary has exactly these keys.

import { cloudZhCN } from './cloud/zh-CN';
import { deviceZhCN } from './device/zh-CN';
import { spacesZhCN } from './spaces/zh-CN';
import { cloudActionsZhCN } from './cloudActions/zh-CN';
import { importZhCN } from './import/zh-CN';
import { skillEditZhCN } from './skillEdit/zh-CN';

export const zhCN = {
  'app.title': 'Quillmere',

  'common.closeDialog': '关闭对话框',
  'common.renderFailed': '这部分内容无法显示',
  'common.justNow': '刚刚',
  'common.notifications': '操作通知',
  'common.imageChoiceUpload': '上传图片',
  'common.imageChoiceReplace': '替换',
  'common.imageTypeError': '仅支持 PNG / JPG / WebP 格式图片',
  'common.imageSourceTooLarge': '原始图片不能超过 1MB',
  'common.imageDimensionsTooLarge': '图片尺寸不能超过 2048 × 2048',
  'common.imageOutputTooLarge': '图片压缩后仍超过 500KB，请选择内容更简单的图片',
  'common.imageProcessFailed': '图片处理失败，请选择其他图片。',

  'windowTitlebar.minimize': '最小化',
  'windowTitlebar.maximize': '最大化',
  'windowTitlebar.close': '关闭',

  'announcement.campaign.captureShortcut.title': '一键截图导入技能',
  'announcement.campaign.captureShortcut.body': '在任意窗口按下 Alt+X，框选屏幕上的安装命令或链接，Quillmere 会识别文字并帮你导入技能。',
  'announcement.campaign.skillCover.title': '技能卡片支持封面样式',
  'announcement.campaign.skillCover.body': '为技能设置封面图和展示样式，在空间里一眼认出常用技能。',

  'errors.uploadPaused': '技能上传已临时暂停，请稍后重试。',
  'errors.skillDirMissing': '技能目录已不存在，可能已被删除或移动。',
  'errors.skillNotDirectory': '技能路径不是目录，无法读取。',
  'errors.skillLinkBroken': '技能链接已失效，它指向的目录不存在。',
  'errors.skillDirUnreadable': '技能目录暂时无法读取，请检查权限或磁盘连接。',
  'errors.network': '无法连接云端服务，请检查网络后重试。',
  'errors.desktopOnly': '此功能仅在 Quillmere 桌面应用中可用，请在应用中打开。',
  'errors.timeout': '请求超时，请检查网络后重试。',

  ...cloudZhCN,
  ...deviceZhCN,
  ...spacesZhCN,
  ...cloudActionsZhCN,
  ...importZhCN,
  ...skillEditZhCN,
} as const satisfies Record<string, string>;

export type MessageKey = keyof typeof zhCN;
export type Dictionary = Record<MessageKey, string>;
