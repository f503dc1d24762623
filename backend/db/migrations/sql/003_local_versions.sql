-- Local version history of skill folders, and the last known cloud state of each folder.

CREATE TABLE local_skill_versions (
    id TEXT NOT NULL PRIMARY KEY,
    skill_path TEXT NOT NULL,
    version_no INTEGER NOT NULL,
    content_hash TEXT NOT NULL,
    manifest_json TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    UNIQUE (skill_path, version_no),
    UNIQUE (skill_path, content_hash)
);

CREATE TABLE local_sync_baselines (
    skill_path TEXT PRIMARY KEY,
    cloud_skill_id TEXT,
    base_version TEXT,
    base_hash TEXT,
    local_hash TEXT,
    latest_cloud_version TEXT,
    latest_cloud_hash TEXT,
    status TEXT NOT NULL DEFAULT 'local_only',
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
