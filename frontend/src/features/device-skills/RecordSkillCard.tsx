// A device page record's card: the kit's skill card with the record's icon and cover resolved.

import { parseReference, useCover, useSkillIcon, type IconCandidate } from '../../cloud/media';
import { SkillCard, type SkillCardProps } from '../../ui/SkillCard';

export function RecordSkillCard({
  candidates,
  reloadToken,
  cover,
  ...props
}: SkillCardProps & {
  candidates: IconCandidate[];
  reloadToken: number;
  cover: { reference: string | null; workspaceId: string | null; skillId: string | null };
}) {
  const iconUrl = useSkillIcon(candidates, reloadToken);
  const resolved = useCover(cover.reference, cover.workspaceId, cover.skillId);
  // A cover that failed to load leaves the card with its icon.
  const kind = parseReference(cover.reference)?.kind;
  const coverReference = resolved.status !== 'failed' && (kind === 'blob' || kind === 'local') ? cover.reference : null;
  return <SkillCard {...props} iconUrl={iconUrl} coverReference={coverReference} coverUrl={resolved.url} />;
}
