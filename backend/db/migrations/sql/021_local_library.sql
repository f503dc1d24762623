-- The local library: skill folders under one library root, their deployments into agent and
-- project folders, and a small settings store.

CREATE TABLE library_skills (
    id TEXT NOT NULL PRIMARY KEY,
    slug TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    manifest_json TEXT NOT NULL,
    owner_user_id TEXT,
    cloud_skill_id TEXT,
    workspace_id TEXT,
    base_version TEXT,
    base_hash TEXT,
    latest_cloud_version TEXT,
    latest_cloud_hash TEXT,
    status TEXT NOT NULL DEFAULT 'local_only' CHECK (status IN ('local_only', 'upload_ready', 'synced', 'cloud_newer', 'conflict')),
    source_kind TEXT NOT NULL DEFAULT 'local' CHECK (source_kind IN ('local', 'cloud_personal', 'cloud_team', 'imported')),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (owner_user_id, cloud_skill_id)
);

CREATE INDEX idx_library_skills_cloud ON library_skills (cloud_skill_id);

CREATE TABLE skill_deployments (
    id TEXT NOT NULL PRIMARY KEY,
    library_skill_id TEXT NOT NULL REFERENCES library_skills(id) ON DELETE CASCADE,
    target_path TEXT NOT NULL UNIQUE,
    scope TEXT NOT NULL CHECK (scope IN ('agent_global', 'project')),
    agent_instance_id TEXT,
    tool_type TEXT,
    mode TEXT NOT NULL CHECK (mode IN ('copy', 'symlink')),
    deployed_hash TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'ok' CHECK (status IN ('ok', 'behind', 'locally_modified', 'diverged', 'link_broken', 'link_replaced', 'target_missing')),
    last_checked_at TEXT NOT NULL DEFAULT (datetime('now')),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (library_skill_id, agent_instance_id)
);

CREATE INDEX idx_deployments_library ON skill_deployments (library_skill_id);

CREATE TABLE local_settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
