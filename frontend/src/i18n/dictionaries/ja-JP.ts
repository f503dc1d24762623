import type { Dictionary } from './zh-CN';
import { cloudJaJP } from './cloud/ja-JP';
import { deviceJaJP } from './device/ja-JP';
import { spacesJaJP } from './spaces/ja-JP';
import { cloudActionsJaJP } from './cloudActions/ja-JP';
import { importJaJP } from './import/ja-JP';
import { skillEditJaJP } from './skillEdit/ja-JP';

export const jaJP: Dictionary = {
  'app.title': 'Quillmere',

  'common.closeDialog': 'ダイアログを閉じる',
  'common.renderFailed': 'この部分は表示できません',
  'common.justNow': 'たった今',
  'common.notifications': '通知',
  'common.imageChoiceUpload': '画像をアップロード',
  'common.imageChoiceReplace': '置き換え',
  'common.imageTypeError': 'PNG / JPG / WebP 形式の画像のみ対応しています',
  'common.imageSourceTooLarge': '元の画像は 1MB 以下にしてください',
  'common.imageDimensionsTooLarge': '画像サイズは 2048 × 2048 以下にしてください',
  'common.imageOutputTooLarge': '圧縮後も 500KB を超えています。よりシンプルな画像を選んでください',
  'common.imageProcessFailed': '画像を処理できませんでした。別の画像を選んでください。',

  'windowTitlebar.minimize': '最小化',
  'windowTitlebar.maximize': '最大化',
  'windowTitlebar.close': '閉じる',

  'announcement.campaign.captureShortcut.title': 'スクリーンショットからスキルを取り込む',
  'announcement.campaign.captureShortcut.body':
    'どのウィンドウでも Alt+X を押し、画面上のインストールコマンドやリンクを囲むと、Quillmere が文字を読み取ってスキルを取り込みます。',
  'announcement.campaign.skillCover.title': 'スキルカードにカバースタイル',
  'announcement.campaign.skillCover.body': 'スキルにカバー画像と表示スタイルを設定して、よく使うスキルをひと目で見分けましょう。',

  'errors.uploadPaused': 'スキルのアップロードは一時停止中です。しばらくしてから再試行してください。',
  'errors.skillDirMissing': 'スキルのフォルダーが見つかりません。削除または移動された可能性があります。',
  'errors.skillNotDirectory': 'スキルのパスはフォルダーではないため読み取れません。',
  'errors.skillLinkBroken': 'スキルのリンクが切れています。リンク先のフォルダーが存在しません。',
  'errors.skillDirUnreadable': 'スキルのフォルダーを読み取れません。権限またはディスクの接続を確認してください。',
  'errors.network': 'クラウドサービスに接続できません。ネットワークを確認して再試行してください。',
  'errors.desktopOnly': 'この機能は Quillmere デスクトップアプリでのみ利用できます。アプリで開いてください。',
  'errors.timeout': 'リクエストがタイムアウトしました。ネットワークを確認して再試行してください。',

  ...cloudJaJP,
  ...deviceJaJP,
  ...spacesJaJP,
  ...cloudActionsJaJP,
  ...importJaJP,
  ...skillEditJaJP,
};
