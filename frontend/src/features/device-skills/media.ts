// Skill media live with the cloud client, where the space pages share them; the device page keeps
// importing them from here.

export * from '../../cloud/media/media';
