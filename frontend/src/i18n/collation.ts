// Names are ordered the same way in every language: by Chinese collation, which also orders Latin
// names sensibly, so a list does not reshuffle when the user switches language.

const nameCollator = new Intl.Collator('zh-CN');

export const compareNames = (a: string, b: string): number => nameCollator.compare(a, b);

export function sortByName<T>(items: readonly T[], nameOf: (item: T) => string): T[] {
  return [...items].sort((a, b) => compareNames(nameOf(a), nameOf(b)));
}

// User texts and messages lower-case by Chinese rules; identifiers, slugs, file names and URLs by
// English rules, so that no locale-specific casing (a Turkish dotless i) changes an identifier.
export const lowerText = (text: string): string => text.toLocaleLowerCase('zh-CN');
export const lowerIdentifier = (text: string): string => text.toLocaleLowerCase('en-US');
