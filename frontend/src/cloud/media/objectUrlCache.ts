// Page addresses of downloaded bytes by key: a kept address is answered at once, one download per
// key is shared by every caller, and (where the caller keeps a list of failures) a key whose
// download failed is refused without asking the service again.

export interface FailedDownloads {
  has(key: string): boolean;
  add(key: string): void;
  // The refusal of a key known to fail.
  error(key: string): Error;
}

export class ObjectUrlCache {
  private readonly urls = new Map<string, string>();
  private readonly downloads = new Map<string, Promise<string>>();

  constructor(private readonly failed?: FailedDownloads) {}

  get(key: string): string | undefined {
    return this.urls.get(key);
  }

  set(key: string, url: string): void {
    this.urls.set(key, url);
  }

  load(key: string, download: () => Promise<Uint8Array>): Promise<string> {
    const kept = this.urls.get(key);
    if (kept) return Promise.resolve(kept);
    if (this.failed?.has(key)) return Promise.reject(this.failed.error(key));
    let running = this.downloads.get(key);
    if (!running) {
      running = download()
        .then((bytes) => {
          const url = URL.createObjectURL(new Blob([bytes.slice()]));
          this.urls.set(key, url);
          return url;
        })
        .catch((error: unknown) => {
          this.failed?.add(key);
          throw error;
        })
        .finally(() => this.downloads.delete(key));
      this.downloads.set(key, running);
    }
    return running;
  }

  clear(): void {
    this.urls.clear();
    this.downloads.clear();
  }
}
