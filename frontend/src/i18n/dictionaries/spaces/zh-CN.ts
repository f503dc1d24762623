// Texts of the personal and team space pages and of the removal of skills from a space.

export const spacesZhCN = {
  'personalSkills.loginTitle': '登录后查看个人空间',
  'personalSkills.loading': '正在加载个人空间',
  'personalSkills.retry': '重试',
  'personalSkills.moreActions': '更多操作',
  'personalSkills.emptyTitle': '个人空间还是空的',
  'personalSkills.emptyDescription': '把设备上的技能上传到个人空间，换一台设备也能随时安装。',
  'personalSkills.addFromDevice': '从设备技能添加',
  'personalSkills.remove': '移出个人空间',
  'personalSkills.removeTitle': '从个人空间移出',
  'personalSkills.cancel': '取消',
  'personalSkills.removeSuccess': '已从个人空间移出 {count} 个技能。',
  'personalSkills.removeFailed': '移出技能失败，请稍后重试。',
  'personalSkills.installedTargets': '已安装到',
  'personalSkills.removeTarget': '移除 {name} 的部署',

  'teamSkills.loginTitle': '登录后查看团队空间',
  'teamSkills.loginDescription': '加入团队后，可以在这里查看和安装团队共享的技能。',
  'teamSkills.retry': '重试',
  'teamSkills.loading': '正在加载团队空间',
  'teamSkills.noTeamTitle': '还没有加入团队',
  'teamSkills.noTeamDescription': '在左侧新建团队，或通过邀请码加入团队。',
  'teamSkills.emptyDescription': '还没上传过技能',
  'teamSkills.moreActions': '更多操作',
  'teamSkills.tagFilterLabel': '按标签筛选',
  'teamSkills.tagFilterAll': '全部',
  'teamSkills.tagFilterUncategorized': '未分类',
  'teamSkills.updateBadge': '有新版本',
  'teamSkills.removeTitle': '从团队空间移出',
  'teamSkills.removeSuccess': '已从团队空间移出 {count} 个技能。',

  'spaceRemoval.description': '技能将从云端空间删除。「彻底删除」会连同本地技能一并删除，请谨慎选择。',
  'spaceRemoval.detach': '仅移出空间',
  'spaceRemoval.purge': '彻底删除',

  'skills.viewDetails': '查看详情',
  'skills.removeDeploymentSuccess': '已移除 {name} 的部署。',
  'skills.removeDeploymentFailed': '移除部署失败，请稍后重试。',
  'skillDetail.removeWorkspace': '移出空间',
} as const satisfies Record<string, string>;

export type SpacesKey = keyof typeof spacesZhCN;
