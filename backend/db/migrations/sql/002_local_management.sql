-- Local bookkeeping of skills found on this machine: which contents were claimed, and which
-- project folders were scanned with the skills found in them.

CREATE TABLE local_skill_claims (
    content_hash TEXT PRIMARY KEY,
    status TEXT NOT NULL CHECK (status IN ('pending_claim', 'claimed')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE local_projects (
    path TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    source_kind TEXT NOT NULL CHECK (source_kind IN ('project', 'workspace')),
    last_scanned_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE local_project_skills (
    project_path TEXT NOT NULL REFERENCES local_projects(path) ON DELETE CASCADE,
    skill_path TEXT NOT NULL,
    content_hash TEXT,
    name TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (project_path, skill_path)
);
