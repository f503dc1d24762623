// The outside feedback survey, opened in the system browser.

import { openExternal } from '../../bridge';

export const FEEDBACK_URL = 'https://quillmere.app/feedback';

export async function openFeedback(): Promise<void> {
  if (!(await openExternal(FEEDBACK_URL))) throw new Error('feedback page could not be opened');
}
