import type { Dictionary } from './zh-CN';
import { cloudKoKR } from './cloud/ko-KR';
import { deviceKoKR } from './device/ko-KR';
import { spacesKoKR } from './spaces/ko-KR';
import { cloudActionsKoKR } from './cloudActions/ko-KR';
import { importKoKR } from './import/ko-KR';
import { skillEditKoKR } from './skillEdit/ko-KR';

export const koKR: Dictionary = {
  'app.title': 'Quillmere',

  'common.closeDialog': '대화 상자 닫기',
  'common.renderFailed': '이 부분을 표시할 수 없습니다',
  'common.justNow': '방금',
  'common.notifications': '알림',
  'common.imageChoiceUpload': '이미지 업로드',
  'common.imageChoiceReplace': '바꾸기',
  'common.imageTypeError': 'PNG / JPG / WebP 형식의 이미지만 지원합니다',
  'common.imageSourceTooLarge': '원본 이미지는 1MB 이하여야 합니다',
  'common.imageDimensionsTooLarge': '이미지 크기는 2048 × 2048을 넘을 수 없습니다',
  'common.imageOutputTooLarge': '압축 후에도 500KB를 넘습니다. 더 단순한 이미지를 선택하세요',
  'common.imageProcessFailed': '이미지를 처리하지 못했습니다. 다른 이미지를 선택하세요.',

  'windowTitlebar.minimize': '최소화',
  'windowTitlebar.maximize': '최대화',
  'windowTitlebar.close': '닫기',

  'announcement.campaign.captureShortcut.title': '스크린샷으로 스킬 가져오기',
  'announcement.campaign.captureShortcut.body':
    '어느 창에서든 Alt+X를 누르고 화면의 설치 명령이나 링크를 선택하면 Quillmere가 글자를 읽어 스킬을 가져옵니다.',
  'announcement.campaign.skillCover.title': '스킬 카드 표지 스타일',
  'announcement.campaign.skillCover.body': '스킬에 표지 이미지와 표시 스타일을 지정해 자주 쓰는 스킬을 한눈에 찾아보세요.',

  'errors.uploadPaused': '스킬 업로드가 일시 중지되었습니다. 잠시 후 다시 시도하세요.',
  'errors.skillDirMissing': '스킬 폴더가 더 이상 없습니다. 삭제되었거나 이동되었을 수 있습니다.',
  'errors.skillNotDirectory': '스킬 경로가 폴더가 아니어서 읽을 수 없습니다.',
  'errors.skillLinkBroken': '스킬 링크가 끊어졌습니다. 연결된 폴더가 없습니다.',
  'errors.skillDirUnreadable': '지금은 스킬 폴더를 읽을 수 없습니다. 권한이나 디스크 연결을 확인하세요.',
  'errors.network': '클라우드 서비스에 연결할 수 없습니다. 네트워크를 확인한 뒤 다시 시도하세요.',
  'errors.desktopOnly': '이 기능은 Quillmere 데스크톱 앱에서만 사용할 수 있습니다. 앱에서 여세요.',
  'errors.timeout': '요청 시간이 초과되었습니다. 네트워크를 확인한 뒤 다시 시도하세요.',

  ...cloudKoKR,
  ...deviceKoKR,
  ...spacesKoKR,
  ...cloudActionsKoKR,
  ...importKoKR,
  ...skillEditKoKR,
};
