-- Recovery after cloud downloads: the folder states replaced by an install or update, and a
-- queue of retryable synchronisation jobs.

CREATE TABLE local_download_snapshots (
    id TEXT NOT NULL PRIMARY KEY,
    skill_path TEXT NOT NULL,
    snapshot_path TEXT NOT NULL,
    previous_cloud_skill_id TEXT NOT NULL,
    previous_version_id TEXT NOT NULL,
    previous_content_hash TEXT NOT NULL,
    installed_version_id TEXT NOT NULL,
    installed_content_hash TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'rolled_back', 'expired')),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    resolved_at TEXT
);

CREATE INDEX local_download_snapshots_skill_idx ON local_download_snapshots (skill_path, created_at DESC);

CREATE TABLE local_sync_jobs (
    id TEXT PRIMARY KEY,
    operation TEXT NOT NULL CHECK (operation IN ('upload', 'download', 'delete', 'config', 'agent_install')),
    resource_id TEXT,
    payload_json TEXT NOT NULL DEFAULT '{}',
    status TEXT NOT NULL CHECK (status IN ('waiting_network', 'waiting_login', 'waiting_confirmation', 'running', 'conflict', 'retryable_failure', 'permanent_failure', 'completed', 'cancelled')),
    attempts INTEGER NOT NULL DEFAULT 0,
    next_retry_at TEXT,
    error_code TEXT,
    error_message TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX local_sync_jobs_status_retry_idx ON local_sync_jobs (status, next_retry_at, updated_at DESC);
