// Texts of the cloud actions of the device skills page: upload, install, update and their dialogs.

export const cloudActionsZhCN = {
  'deviceSkills.addSkillTabsLabel': '选择技能来源空间',
  'deviceSkills.addSkillLoading': '正在加载技能列表…',
  'deviceSkills.addSkillEmpty': '该空间暂无可添加的技能',
  'deviceSkills.addedToSkill': '已添加',
  'deviceSkills.addToSkill': '添加',
  'deviceSkills.addSkillVersionUnavailable': '该技能暂无可安装版本',
  'deviceSkills.addSkillSuccess': '{name} 已添加。',
  'deviceSkills.addSkillPartial': '{name}：{success} 个工具已添加，{failed} 个失败。',
  'deviceSkills.addSkillNoTargets': '未检测到可安装的工具，请先扫描。',
  'deviceSkills.addSkillFailed': '技能添加失败，请重试。',
  'deviceSkills.loginToAddSkill': '登录后可从云端空间添加技能。',
  'deviceSkills.addSkillTargetTitle': '添加 {name}',
  'deviceSkills.addSkillTargetDescription': '选择要安装该技能的工具。',
  'deviceSkills.confirmAddSkill': '确认添加',
  'skills.installedLabel': '已安装',
  'skills.removeDeploymentTooltip': '移除 {name} 的部署',
  'skills.installedMoreLabel': '更多已安装位置',
  'skills.addInstallTargetLabel': '安装到其他工具和项目',
  'skills.workspaceUnavailable': '个人空间尚未准备好，请稍后重试。',
  'deviceSkills.updateSuccess': '{name} 已更新到最新版本。',
  'deviceSkills.updateFailed': '技能更新失败，请重试。',
  'deviceSkills.riskTitle': '确认更新含可执行文件的技能',
  'deviceSkills.riskDescription': '新版本包含可执行文件。请确认文件列表后再继续。',
  'deviceSkills.riskOverwriteTitle': '继续更新会覆盖本地改动',
  'deviceSkills.riskOverwriteDescription': '本地技能已被修改过且未提交，继续更新会用云端版本覆盖这些改动，覆盖后无法恢复。',
  'deviceSkills.continueUpdate': '继续更新',
} as const satisfies Record<string, string>;

export type CloudActionsDictionary = Record<keyof typeof cloudActionsZhCN, string>;
