// The icon and cover hooks live with the cloud client's media; the device page keeps importing
// them from here.

export { useCover, useSkillIcon } from '../../cloud/media/useSkillIcon';
