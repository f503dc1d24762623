import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installHost, removeHost, stubIpc } from '../bridge/testHost';
import { runScan } from './scanRunner';
import { scanned } from './fixtures.testing';
import { useSkillsStore } from './skillsStore';

const initial = useSkillsStore.getState();
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

let scans: Array<(answer: Response) => void> = [];
let active = 0;
let maxActive = 0;

beforeEach(() => {
  useSkillsStore.setState(initial, true);
  scans = [];
  active = 0;
  maxActive = 0;
  installHost();
  stubIpc((call) => {
    if (call.command !== 'scan_agents') {
      const answer =
        call.command === 'get_skill_scan_state' ? { firstSeen: {}, lastScanPaths: [] } : call.command === 'list_library_skills' ? [] : null;
      return new Response(JSON.stringify(answer));
    }
    active += 1;
    maxActive = Math.max(maxActive, active);
    return new Promise<Response>((resolve) => {
      scans.push((answer) => {
        active -= 1;
        resolve(answer);
      });
    });
  });
});

afterEach(() => {
  removeHost();
  vi.unstubAllGlobals();
});

async function finishScan(index: number, skills: unknown[] = [], failure?: string) {
  for (let i = 0; i < 20 && scans.length <= index; i += 1) await flush();
  scans[index]?.(failure ? new Response(failure, { status: 500 }) : new Response(JSON.stringify({ agents: [], skills, issues: [] })));
}

describe('the one running scan', () => {
  it('lets a plain caller join the running scan and queues an after-current caller behind it', async () => {
    const first = runScan({ silent: true });
    const joined = runScan();
    const started = vi.fn();
    const queued = runScan({ afterCurrent: true, onStart: started });
    await flush();
    expect(started).not.toHaveBeenCalled();
    await finishScan(0, [scanned({ path: '/a' })]);
    expect(await joined).toBe(await first);
    await finishScan(1, [scanned({ path: '/b' })]);
    expect((await queued).skills.map((skill) => skill.path)).toEqual(['/b']);
    expect(started).toHaveBeenCalledOnce();
    expect(scans).toHaveLength(2);
    expect(maxActive).toBe(1);
  });

  it('never overlaps two queued scans, and a failed scan does not stop the queue', async () => {
    const first = runScan();
    const second = runScan({ afterCurrent: true });
    const third = runScan({ afterCurrent: true });
    await finishScan(0, [], 'scan failed');
    await expect(first).rejects.toBe('scan failed');
    await finishScan(1);
    await finishScan(2);
    await Promise.all([second, third]);
    expect(scans).toHaveLength(3);
    expect(maxActive).toBe(1);
  });

  it('keeps the old list object when a scan reports the same skills', async () => {
    const run = runScan();
    await finishScan(0, [scanned({ path: '/a' })]);
    await run;
    const list = useSkillsStore.getState().scannedSkills;
    const again = runScan();
    await finishScan(1, [scanned({ path: '/a' })]);
    await again;
    expect(useSkillsStore.getState().scannedSkills).toBe(list);
    expect(useSkillsStore.getState().skillFirstSeen).toHaveProperty('/a');
  });
});
