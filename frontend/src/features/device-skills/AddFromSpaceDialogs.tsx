// The dialogs of adding a skill from a space: the space's cards in tabs, where to install the
// chosen one, and the preview of a card's files.

import { cloudApi } from '../../cloud';
import { AddSkillDialog, SkillInstallCard, toBridgeManifest } from '../../cloud/install';
import { tagLabel } from '../../i18n/categoryTags';
import { useTranslation } from '../../i18n';
import { defaultTone } from '../../ui';
import { SkillIcon } from '../../ui/SkillCard';
import { TargetDialog } from '../../ui/TargetDialog';
import { SkillPreviewDialog } from './deferredDialogs';
import type { AddFromSpace } from './useAddFromSpace';

export function AddFromSpaceDialogs({ add }: { add: AddFromSpace }) {
  const { t, locale } = useTranslation();
  const { adder, preview } = add;
  const choice = adder.pendingChoice;
  const cards = add.entries.map((entry) => ({
    key: entry.skill.id,
    node: (
      <SkillInstallCard
        entry={entry}
        icon={
          <SkillIcon
            name={entry.skill.name}
            tone={entry.skill.iconTone ?? defaultTone(entry.latestVersion?.contentHash || entry.skill.slug)}
            letterClass="skill-install-card__letter"
            imageClass="skill-install-card__image"
          />
        }
        tagLabels={entry.skill.tags.map((slug) => tagLabel(slug, locale))}
        installed={add.isInstalled(entry)}
        busy={adder.installingId === entry.skill.id}
        onAdd={() => add.add(entry)}
        onOpen={() => add.openPreview(entry)}
      />
    ),
  }));
  return (
    <>
      <AddSkillDialog
        open={add.open}
        tabs={add.tabs}
        activeTab={add.activeTab}
        onTabChange={add.setTab}
        cards={cards}
        ready={add.ready}
        childOpen={choice !== null || preview !== null}
        onClose={add.close}
      />
      <TargetDialog
        open={choice !== null}
        title={choice ? t('deviceSkills.addSkillTargetTitle', { name: choice.record.skill.name }) : ''}
        description={t('deviceSkills.addSkillTargetDescription')}
        options={(choice?.targets ?? []).map((target) =>
          target.kind === 'agent'
            ? { key: target.key, kind: 'agent' as const, toolType: target.agent.toolType }
            : { key: target.key, kind: 'project' as const, label: target.projectRoot },
        )}
        selectionMode="multi"
        selectedKeys={adder.selectedTargetKeys}
        onSelectionChange={adder.toggleTarget}
        busy={adder.installingId !== null}
        confirmLabel={t('deviceSkills.confirmAddSkill')}
        cancelLabel={t('deviceSkills.cancel')}
        emptyMessage={t('deviceSkills.addSkillNoTargets')}
        onClose={adder.cancelChoice}
        onConfirm={() => void adder.confirmChoice()}
      />
      <SkillPreviewDialog
        detail={
          preview?.latestVersion
            ? {
                id: preview.skill.id,
                name: preview.skill.name,
                icon: preview.skill.icon,
                iconTone: preview.skill.iconTone,
                manifest: toBridgeManifest(preview.latestVersion.manifest),
              }
            : null
        }
        fileReader={(path) => {
          const file = preview?.latestVersion?.manifest.files.find((f) => f.path === path);
          return file ? cloudApi.downloadBlob(file.blobHash) : Promise.reject(new Error(t('deviceSkills.detailReadFailed')));
        }}
        iconWorkspaceId={preview?.skill.workspaceId ?? null}
        iconSkillId={preview?.skill.id ?? null}
        onClose={add.closePreview}
      />
    </>
  );
}
