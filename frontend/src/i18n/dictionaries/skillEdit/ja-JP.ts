import type { SkillEditDictionary } from './zh-CN';

export const skillEditJaJP: SkillEditDictionary = {
  'deviceSkills.editInfoDialogTitle': '表示情報を編集',
  'deviceSkills.editInfoDialogDescription': 'このデバイスで表示するスキルの名前、説明、アイコン、タグを変更します。',
  'deviceSkills.editInfoConfirm': '保存',
  'deviceSkills.editInfoSaved': '「{name}」の表示情報を更新しました。',
  'deviceSkills.editInfoFailed': '表示情報を保存できませんでした。もう一度お試しください。',
  'deviceSkills.iconSaveFailed': 'アイコンを保存できませんでした。もう一度お試しください。',
  'deviceSkills.displayStyle': '表示スタイル',
  'deviceSkills.iconStyleRadio': 'アイコン',
  'deviceSkills.coverStyleRadio': 'カバー',
  'deviceSkills.replaceIcon': 'アイコンを置き換え',
  'deviceSkills.uploadIcon': 'アイコンをアップロード',
  'deviceSkills.replaceCover': 'カバーを置き換え',
  'deviceSkills.coverUploadAction': 'カバーをアップロード',
  'deviceSkills.coverUploadHint': 'クリックしてカバーをアップロード',
  'deviceSkills.coverUploadSize': '比率 1:2～2:1 · 最大 1024 px',
  'deviceSkills.ingestCoverRequired': 'カバー表示にはカバー画像が必要です',
  'deviceSkills.ingestName': '名前',
  'deviceSkills.editCloudInfoAction': '情報を編集',
  'deviceSkills.editCloudInfoTitle': 'スキル情報を編集',
  'deviceSkills.editCloudInfoDescription':
    '名前、説明、タグはいつでも変更できます。バージョンと変更内容はアップロード記録から作られ、ここでは編集しません。',
  'deviceSkills.editCloudSaved': '「{name}」の情報を更新しました。',
  'deviceSkills.editCloudFailed': 'スキル情報を保存できませんでした。もう一度お試しください。',
};
