// Follows a submitted version through content review until the service decides or the attempts
// run out.

import { getVersionReview } from '../client/endpoints';

export interface ReviewWatch {
  workspaceId: string;
  skillId: string;
  versionId: string;
  retryAfterSeconds?: number | null;
  maxAttempts?: number;
  onApproved: () => void;
  onRejected: (labels: string[]) => void;
  onExhausted: () => void;
}

const clampDelay = (seconds: number | null | undefined) =>
  Math.min(15, Math.max(3, typeof seconds === 'number' && Number.isFinite(seconds) ? seconds : 5));

export function watchVersionReview(watch: ReviewWatch, wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))): () => void {
  let stopped = false;
  const run = async () => {
    let delay = clampDelay(watch.retryAfterSeconds);
    const attempts = watch.maxAttempts ?? 40;
    for (let attempt = 0; attempt < attempts; attempt += 1) {
      await wait(delay * 1000);
      if (stopped) return;
      let review;
      try {
        review = await getVersionReview(watch.workspaceId, watch.skillId, watch.versionId);
      } catch {
        continue;
      }
      if (stopped) return;
      if (review.status === 'approved') {
        watch.onApproved();
        return;
      }
      if (review.status === 'rejected') {
        watch.onRejected(review.labels);
        return;
      }
      delay = clampDelay(review.retryAfterSeconds);
    }
    if (!stopped) watch.onExhausted();
  };
  void run();
  return () => {
    stopped = true;
  };
}
