import type { SkillEditDictionary } from './zh-CN';

export const skillEditKoKR: SkillEditDictionary = {
  'deviceSkills.editInfoDialogTitle': '표시 정보 편집',
  'deviceSkills.editInfoDialogDescription': '이 기기에서 보이는 스킬의 이름, 설명, 아이콘, 태그를 변경합니다.',
  'deviceSkills.editInfoConfirm': '저장',
  'deviceSkills.editInfoSaved': '「{name}」의 표시 정보가 업데이트되었습니다.',
  'deviceSkills.editInfoFailed': '표시 정보를 저장하지 못했습니다. 다시 시도하세요.',
  'deviceSkills.iconSaveFailed': '아이콘을 저장하지 못했습니다. 다시 시도하세요.',
  'deviceSkills.displayStyle': '표시 스타일',
  'deviceSkills.iconStyleRadio': '아이콘',
  'deviceSkills.coverStyleRadio': '커버',
  'deviceSkills.replaceIcon': '아이콘 교체',
  'deviceSkills.uploadIcon': '아이콘 업로드',
  'deviceSkills.replaceCover': '커버 교체',
  'deviceSkills.coverUploadAction': '커버 업로드',
  'deviceSkills.coverUploadHint': '클릭하여 커버 업로드',
  'deviceSkills.coverUploadSize': '비율 1:2~2:1 · 긴 변 1024',
  'deviceSkills.ingestCoverRequired': '커버 스타일에는 커버 이미지가 필요합니다',
  'deviceSkills.ingestName': '이름',
  'deviceSkills.editCloudInfoAction': '정보 편집',
  'deviceSkills.editCloudInfoTitle': '스킬 정보 편집',
  'deviceSkills.editCloudInfoDescription':
    '이름, 설명, 태그는 언제든지 변경할 수 있습니다. 버전과 변경 내용은 업로드 기록에서 만들어지며 여기서 편집하지 않습니다.',
  'deviceSkills.editCloudSaved': '「{name}」의 정보가 업데이트되었습니다.',
  'deviceSkills.editCloudFailed': '스킬 정보를 저장하지 못했습니다. 다시 시도하세요.',
};
