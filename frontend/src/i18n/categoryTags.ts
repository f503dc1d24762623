// The built-in category tags: 12 level-one tags, each followed by its 8 level-two tags, with
// labels in Chinese and English. Cards and the detail page show the labels of a skill's slugs.

export interface CategoryTag {
  slug: string;
  parentSlug: string | null;
  level: 1 | 2;
  sortOrder: number;
  nameI18n: { 'zh-CN': string; 'en-US': string };
}

type Row = [slug: string, zh: string, en: string];

const TABLE: Array<[Row, Row[]]> = [
  [
    ['ai-agent', 'AI Agent', 'AI Agent'],
    [
      ['agent-framework', 'Agent 框架', 'Agent Framework'],
      ['task-automation', '任务自动化', 'Task Automation'],
      ['multi-agent-collab', '多智能体协作', 'Multi-Agent Collaboration'],
      ['workflow-orchestration', '工作流编排', 'Workflow Orchestration'],
      ['prompt-optimization', '提示词优化', 'Prompt Optimization'],
      ['context-management', '上下文管理', 'Context Management'],
      ['memory-augmentation', '记忆增强', 'Memory Augmentation'],
      ['tool-calling', '工具调用', 'Tool Calling'],
    ],
  ],
  [
    ['business-operations', '商业运营', 'Business Operations'],
    [
      ['sales-assistant', '销售助手', 'Sales Assistant'],
      ['customer-service', '客户服务', 'Customer Service'],
      ['crm-management', '客户关系管理', 'CRM Management'],
      ['growth-analytics', '增长分析', 'Growth Analytics'],
      ['ecommerce-operations', '电商运营', 'E-commerce Operations'],
      ['project-management', '项目管理', 'Project Management'],
      ['sop-generation', 'SOP 生成', 'SOP Generation'],
      ['user-operations', '用户运营', 'User Operations'],
    ],
  ],
  [
    ['content-creation', '内容创作', 'Content Creation'],
    [
      ['article-writing', '文章写作', 'Article Writing'],
      ['marketing-copy', '营销文案', 'Marketing Copy'],
      ['self-media', '自媒体', 'Social Media'],
      ['short-video-script', '短视频脚本', 'Short Video Scripts'],
      ['seo-optimization', 'SEO 优化', 'SEO Optimization'],
      ['topic-planning', '选题策划', 'Topic Planning'],
      ['title-generation', '标题生成', 'Title Generation'],
      ['content-rewrite', '内容改写', 'Content Rewriting'],
    ],
  ],
  [
    ['data-analysis', '数据分析', 'Data Analysis'],
    [
      ['data-cleaning', '数据清洗', 'Data Cleaning'],
      ['data-visualization', '数据可视化', 'Data Visualization'],
      ['report-generation', '报表生成', 'Report Generation'],
      ['data-insight', '数据洞察', 'Data Insights'],
      ['web-scraping', '网页采集', 'Web Scraping'],
      ['competitor-analysis', '竞品分析', 'Competitor Analysis'],
      ['user-analysis', '用户分析', 'User Analysis'],
      ['metrics-monitoring', '指标监控', 'Metrics Monitoring'],
    ],
  ],
  [
    ['design-media', '设计多媒体', 'Design & Media'],
    [
      ['image-generation', '图片生成', 'Image Generation'],
      ['image-editing', '图片编辑', 'Image Editing'],
      ['poster-design', '海报设计', 'Poster Design'],
      ['video-processing', '视频处理', 'Video Processing'],
      ['audio-processing', '音频处理', 'Audio Processing'],
      ['brand-design', '品牌设计', 'Brand Design'],
      ['visual-assets', '视觉素材', 'Visual Assets'],
      ['ui-design', 'UI 设计', 'UI Design'],
    ],
  ],
  [
    ['development', '开发编程', 'Development'],
    [
      ['code-generation', '代码生成', 'Code Generation'],
      ['code-review', '代码审查', 'Code Review'],
      ['bug-fix', '缺陷修复', 'Bug Fixing'],
      ['test-generation', '测试生成', 'Test Generation'],
      ['frontend-dev', '前端开发', 'Frontend Development'],
      ['backend-dev', '后端开发', 'Backend Development'],
      ['script-tools', '脚本工具', 'Script Tools'],
      ['git-assistant', 'Git 助手', 'Git Assistant'],
    ],
  ],
  [
    ['education', '教育学习', 'Education'],
    [
      ['learning-tutor', '学习辅导', 'Learning Tutor'],
      ['language-learning', '语言学习', 'Language Learning'],
      ['course-design', '课程设计', 'Course Design'],
      ['question-generation', '出题组卷', 'Question Generation'],
      ['exam-prep', '备考复习', 'Exam Preparation'],
      ['homework-grading', '作业批改', 'Homework Grading'],
      ['teaching-assistant', '教学助手', 'Teaching Assistant'],
      ['knowledge-explanation', '知识讲解', 'Knowledge Explanation'],
    ],
  ],
  [
    ['it-ops-security', 'IT 运维与安全', 'IT Ops & Security'],
    [
      ['log-analysis', '日志分析', 'Log Analysis'],
      ['monitoring-alert', '监控告警', 'Monitoring & Alerts'],
      ['server-ops', '服务器运维', 'Server Operations'],
      ['security-scan', '安全扫描', 'Security Scanning'],
      ['permission-check', '权限检查', 'Permission Checks'],
      ['troubleshooting', '故障排查', 'Troubleshooting'],
      ['config-generation', '配置生成', 'Config Generation'],
      ['devops', 'DevOps', 'DevOps'],
    ],
  ],
  [
    ['knowledge-management', '知识管理', 'Knowledge Management'],
    [
      ['kb-qa', '知识库问答', 'Knowledge Base Q&A'],
      ['material-organization', '资料整理', 'Material Organization'],
      ['information-retrieval', '信息检索', 'Information Retrieval'],
      ['summarization', '摘要总结', 'Summarization'],
      ['note-organization', '笔记整理', 'Note Organization'],
      ['knowledge-archive', '知识沉淀', 'Knowledge Archiving'],
      ['doc-qa', '文档问答', 'Document Q&A'],
      ['long-document-reading', '长文档阅读', 'Long Document Reading'],
    ],
  ],
  [
    ['life-services', '生活服务', 'Life Services'],
    [
      ['travel-planning', '旅行规划', 'Travel Planning'],
      ['health-management', '健康管理', 'Health Management'],
      ['personal-planning', '个人规划', 'Personal Planning'],
      ['purchase-decision', '购物决策', 'Purchase Decisions'],
      ['local-life', '本地生活', 'Local Life'],
      ['entertainment-recommendation', '娱乐推荐', 'Entertainment Recommendations'],
      ['family-assistant', '家庭助手', 'Family Assistant'],
      ['habit-productivity', '习惯与效率', 'Habits & Productivity'],
    ],
  ],
  [
    ['office-productivity', '办公效率', 'Office Productivity'],
    [
      ['document-processing', '文档处理', 'Document Processing'],
      ['spreadsheet-processing', '表格处理', 'Spreadsheet Processing'],
      ['ppt-generation', 'PPT 生成', 'PPT Generation'],
      ['meeting-minutes', '会议纪要', 'Meeting Minutes'],
      ['daily-weekly-report', '日报周报', 'Daily & Weekly Reports'],
      ['email-processing', '邮件处理', 'Email Processing'],
      ['pdf-processing', 'PDF 处理', 'PDF Processing'],
      ['process-automation', '流程自动化', 'Process Automation'],
    ],
  ],
  [
    ['industry-professional', '行业专业', 'Industry Professional'],
    [
      ['financial-analysis', '金融分析', 'Financial Analysis'],
      ['legal-compliance', '法律合规', 'Legal Compliance'],
      ['healthcare', '医疗健康', 'Healthcare'],
      ['academic-research', '学术研究', 'Academic Research'],
      ['finance-tax', '财税处理', 'Finance & Tax'],
      ['government-affairs', '政务服务', 'Government Affairs'],
      ['industry-research', '行业研究', 'Industry Research'],
      ['risk-management', '风险风控', 'Risk Management'],
    ],
  ],
];

export const CATEGORY_TAGS: readonly CategoryTag[] = (() => {
  const out: CategoryTag[] = [];
  for (const [[slug, zh, en], children] of TABLE) {
    out.push({ slug, parentSlug: null, level: 1, sortOrder: out.length, nameI18n: { 'zh-CN': zh, 'en-US': en } });
    for (const [childSlug, childZh, childEn] of children) {
      out.push({ slug: childSlug, parentSlug: slug, level: 2, sortOrder: out.length, nameI18n: { 'zh-CN': childZh, 'en-US': childEn } });
    }
  }
  return out;
})();

const BY_SLUG = new Map(CATEGORY_TAGS.map((tag) => [tag.slug, tag]));

export const tagBySlug = (slug: string): CategoryTag | undefined => BY_SLUG.get(slug);

export function tagLabel(slug: string, locale: string): string {
  const names = BY_SLUG.get(slug)?.nameI18n as Record<string, string> | undefined;
  return names?.[locale] ?? names?.['en-US'] ?? slug;
}

export function childTags(parentSlug: string): CategoryTag[] {
  return CATEGORY_TAGS.filter((tag) => tag.parentSlug === parentSlug);
}

export function firstLevelOneTag(slugs: readonly string[]): CategoryTag | undefined {
  for (const slug of slugs) {
    const tag = BY_SLUG.get(slug);
    if (tag?.level === 1) return tag;
  }
  return undefined;
}
