-- The library is keyed by folder, with the cloud link as an optional block of columns that is
-- either complete or absent, and deployments describe their target (agent folder or project).
-- Rows of the first form have no place in these keys, so the tables start empty.

DROP TABLE IF EXISTS skill_deployments;
DROP TABLE IF EXISTS library_operations;
DROP TABLE IF EXISTS library_skills;

CREATE TABLE library_skills (
    id TEXT NOT NULL PRIMARY KEY,
    slug TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL DEFAULT '',
    description TEXT,
    version TEXT,
    icon TEXT,
    content_hash TEXT NOT NULL,
    manifest_json TEXT NOT NULL,
    owner_user_id TEXT,
    cloud_skill_id TEXT,
    workspace_id TEXT,
    workspace_type TEXT CHECK (workspace_type IN ('personal', 'team')),
    base_version TEXT,
    base_hash TEXT,
    latest_cloud_version TEXT,
    latest_cloud_hash TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    CHECK (
        (owner_user_id IS NULL AND cloud_skill_id IS NULL AND workspace_id IS NULL
         AND workspace_type IS NULL AND base_version IS NULL AND base_hash IS NULL
         AND latest_cloud_version IS NULL AND latest_cloud_hash IS NULL)
        OR
        (owner_user_id IS NOT NULL AND cloud_skill_id IS NOT NULL AND workspace_id IS NOT NULL
         AND workspace_type IS NOT NULL AND base_version IS NOT NULL AND base_hash IS NOT NULL
         AND latest_cloud_version IS NOT NULL AND latest_cloud_hash IS NOT NULL)
    ),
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
    project_id TEXT,
    project_root TEXT,
    mode TEXT NOT NULL CHECK (mode IN ('copy', 'symlink')),
    deployed_hash TEXT NOT NULL,
    health_status TEXT NOT NULL DEFAULT 'ok' CHECK (health_status IN ('ok', 'behind', 'locally_modified', 'diverged', 'link_broken', 'link_replaced', 'target_missing')),
    fallback_reason TEXT,
    last_error TEXT,
    last_checked_at TEXT NOT NULL DEFAULT (datetime('now')),
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    CHECK (
        (scope = 'agent_global' AND agent_instance_id IS NOT NULL AND tool_type IS NOT NULL
         AND project_id IS NULL AND project_root IS NULL)
        OR
        (scope = 'project' AND agent_instance_id IS NULL AND tool_type IS NULL
         AND project_root IS NOT NULL AND mode = 'copy')
    )
);

CREATE INDEX idx_deployments_library ON skill_deployments (library_skill_id);

CREATE UNIQUE INDEX idx_deployments_agent
    ON skill_deployments (library_skill_id, agent_instance_id)
    WHERE scope = 'agent_global';

CREATE TABLE library_operations (
    id TEXT NOT NULL PRIMARY KEY,
    operation_type TEXT NOT NULL,
    phase TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('pending', 'completed', 'failed', 'conflict')),
    library_skill_id TEXT REFERENCES library_skills(id) ON DELETE SET NULL,
    source_path TEXT,
    target_path TEXT,
    source_hash TEXT,
    target_hash TEXT,
    snapshot_path TEXT,
    conflict_reason TEXT,
    resolution_json TEXT,
    last_error TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_library_operations_status ON library_operations (status, updated_at);
