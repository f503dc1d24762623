// The CommonMark specification's examples, read by the reader's tests.
declare module 'commonmark-spec' {
  export const tests: Array<{ markdown: string; html: string; section: string; number: number }>;
}
