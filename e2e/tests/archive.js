// A stand-in for GitHub's archive host on loopback: one repository, octo-cat/demo.skills, holding
// one skill, zipped the way the archive host serves it. `requests` lists the paths asked for.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';

export const DEMO_SKILL_MD = '---\nname: demo-helper\ndescription: Helps with the demo.\n---\n\n# Demo helper\n';

export function startArchiveServer(root) {
  const repo = path.join(root, 'demo.skills-main');
  mkdirSync(path.join(repo, 'skills', 'demo-helper'), { recursive: true });
  writeFileSync(path.join(repo, 'skills', 'demo-helper', 'SKILL.md'), DEMO_SKILL_MD);
  const zipPath = path.join(root, 'demo.zip');
  const zipped = spawnSync('zip', ['-qr', zipPath, 'demo.skills-main'], { cwd: root });
  if (zipped.status !== 0) throw new Error(`zip failed: ${zipped.stderr}`);
  const bytes = readFileSync(zipPath);
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    if (request.url.startsWith('/octo-cat/demo.skills/zip/')) {
      response.writeHead(200, { 'content-type': 'application/zip', 'content-length': bytes.length });
      response.end(bytes);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, requests, origin: `http://127.0.0.1:${server.address().port}` })),
  );
}
