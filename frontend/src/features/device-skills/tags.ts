// The category tags live with the texts; the device page keeps importing them from here.

export * from '../../i18n/categoryTags';
