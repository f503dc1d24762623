// Texts of editing a skill's presentation: the icon-and-cover field, the display-info edit of the
// device skills page and the info dialog of the space pages.

export const skillEditZhCN = {
  'deviceSkills.editInfoDialogTitle': '编辑展示信息',
  'deviceSkills.editInfoDialogDescription': '修改技能在本机展示的名称、简介、图标与标签。',
  'deviceSkills.editInfoConfirm': '保存',
  'deviceSkills.editInfoSaved': '「{name}」的展示信息已更新。',
  'deviceSkills.editInfoFailed': '展示信息保存失败，请重试。',
  'deviceSkills.iconSaveFailed': '图标保存失败，请重试。',
  'deviceSkills.displayStyle': '展示样式',
  'deviceSkills.iconStyleRadio': '图标',
  'deviceSkills.coverStyleRadio': '大图',
  'deviceSkills.replaceIcon': '替换图标',
  'deviceSkills.uploadIcon': '上传图标',
  'deviceSkills.replaceCover': '替换封面',
  'deviceSkills.coverUploadAction': '上传封面',
  'deviceSkills.coverUploadHint': '点击上传自定义封面',
  'deviceSkills.coverUploadSize': '比例 1:2～2:1 · 最长边 1024',
  'deviceSkills.ingestCoverRequired': '大图模式需上传封面图片',
  'deviceSkills.ingestName': '名称',
  'deviceSkills.editCloudInfoAction': '编辑信息',
  'deviceSkills.editCloudInfoTitle': '编辑技能信息',
  'deviceSkills.editCloudInfoDescription': '名称、简介与标签可随时修改；版本号与变更内容随上传记录产生，不在此处编辑。',
  'deviceSkills.editCloudSaved': '「{name}」的信息已更新。',
  'deviceSkills.editCloudFailed': '技能信息保存失败，请重试。',
} as const satisfies Record<string, string>;

export type SkillEditDictionary = Record<keyof typeof skillEditZhCN, string>;
