// Runs asynchronous work over a list with a bounded number in flight. Each worker takes the next
// unstarted item, so a slow item never holds back the others; an aborted signal stops new starts.

export async function mapWithConcurrency<T, R>(
  items: readonly T[],
  limit: number,
  work: (item: T, signal: AbortSignal | undefined) => Promise<R>,
  signal?: AbortSignal,
): Promise<R[]> {
  const results: R[] = [];
  if (items.length === 0) return results;
  const width = Math.min(items.length, Math.max(1, Math.floor(Number.isFinite(limit) ? limit : 1)));
  let next = 0;
  let started = 0;
  const worker = async () => {
    while (next < items.length && !signal?.aborted) {
      const index = next;
      next += 1;
      started = Math.max(started, index + 1);
      results[index] = await work(items[index] as T, signal);
    }
  };
  await Promise.all(Array.from({ length: width }, worker));
  return results.slice(0, started);
}
