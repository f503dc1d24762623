-- The first schema: the account, device, agent, skill, project, market and synchronisation
-- tables of the original cloud-mirroring design. Later migrations drop or replace most of it.

CREATE TABLE IF NOT EXISTS devices (
    id TEXT PRIMARY KEY,
    user_id TEXT,
    name TEXT NOT NULL,
    os TEXT NOT NULL,
    client_version TEXT NOT NULL DEFAULT '',
    last_seen TEXT NOT NULL DEFAULT (datetime('now')),
    revoked_at TEXT
);

CREATE TABLE IF NOT EXISTS agent_tools (
    tool_type TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    official_source TEXT,
    user_skill_dirs TEXT NOT NULL DEFAULT '[]',
    supported_platforms TEXT NOT NULL DEFAULT '[]'
);

CREATE TABLE IF NOT EXISTS agent_tool_packages (
    id TEXT PRIMARY KEY,
    tool_type TEXT NOT NULL REFERENCES agent_tools(tool_type),
    version TEXT NOT NULL,
    platform TEXT NOT NULL,
    install_method TEXT,
    download_url TEXT,
    checksum TEXT,
    signature TEXT,
    released_at TEXT
);

CREATE TABLE IF NOT EXISTS tool_installations (
    id TEXT PRIMARY KEY,
    device_id TEXT NOT NULL REFERENCES devices(id),
    tool_type TEXT NOT NULL DEFAULT '',
    adapter TEXT NOT NULL,
    version TEXT,
    config_json TEXT,
    config_snapshot_id TEXT,
    scan_status TEXT NOT NULL DEFAULT 'pending'
);

CREATE TABLE IF NOT EXISTS skills (
    id TEXT PRIMARY KEY,
    user_id TEXT,
    name TEXT NOT NULL,
    slug TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    visibility TEXT NOT NULL DEFAULT 'private',
    latest_version_id TEXT
);

CREATE TABLE IF NOT EXISTS skill_versions (
    id TEXT PRIMARY KEY,
    skill_id TEXT NOT NULL REFERENCES skills(id),
    version_no TEXT NOT NULL,
    base_version_id TEXT,
    content_hash TEXT NOT NULL,
    manifest_json TEXT,
    created_by_device_id TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS skill_files (
    version_id TEXT NOT NULL REFERENCES skill_versions(id),
    path TEXT NOT NULL,
    blob_hash TEXT NOT NULL,
    size INTEGER NOT NULL DEFAULT 0,
    mime TEXT,
    executable INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (version_id, path)
);

CREATE TABLE IF NOT EXISTS skill_sources (
    id TEXT PRIMARY KEY,
    skill_id TEXT NOT NULL REFERENCES skills(id),
    source_type TEXT NOT NULL CHECK (source_type IN ('tool','user_created','market','project')),
    tool_type TEXT,
    device_id TEXT,
    project_id TEXT,
    relative_path TEXT
);

CREATE TABLE IF NOT EXISTS installations (
    id TEXT PRIMARY KEY,
    skill_id TEXT NOT NULL REFERENCES skills(id),
    device_id TEXT NOT NULL REFERENCES devices(id),
    tool_installation_id TEXT,
    local_path TEXT NOT NULL,
    base_version_id TEXT,
    base_hash TEXT,
    local_hash TEXT,
    status TEXT NOT NULL DEFAULT 'pending_claim'
);

CREATE TABLE IF NOT EXISTS markets (
    id TEXT PRIMARY KEY,
    source_type TEXT NOT NULL DEFAULT 'github',
    repo_url TEXT NOT NULL,
    branch TEXT NOT NULL DEFAULT 'main',
    manifest_url TEXT,
    name TEXT NOT NULL,
    trust_level TEXT NOT NULL DEFAULT 'untrusted',
    added_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS market_skills (
    market_id TEXT NOT NULL REFERENCES markets(id),
    skill_ref TEXT NOT NULL,
    version TEXT,
    checksum TEXT,
    license TEXT,
    compatibility TEXT,
    PRIMARY KEY (market_id, skill_ref)
);

CREATE TABLE IF NOT EXISTS tool_config_snapshots (
    id TEXT PRIMARY KEY,
    user_id TEXT,
    tool_type TEXT NOT NULL,
    device_id TEXT,
    skill_ids TEXT NOT NULL DEFAULT '[]',
    api_config_enc TEXT,
    preferences TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS memory_exports (
    id TEXT PRIMARY KEY,
    user_id TEXT,
    tool_type TEXT NOT NULL,
    export_format TEXT NOT NULL,
    content_ref TEXT,
    scope TEXT,
    source_prompt_id TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS projects (
    id TEXT PRIMARY KEY,
    user_id TEXT,
    name TEXT NOT NULL,
    git_remote TEXT,
    local_identity_hash TEXT
);

CREATE TABLE IF NOT EXISTS project_skill_indexes (
    project_id TEXT NOT NULL REFERENCES projects(id),
    skill_id TEXT NOT NULL REFERENCES skills(id),
    relative_path TEXT NOT NULL,
    content_hash TEXT,
    metadata_only INTEGER NOT NULL DEFAULT 1,
    PRIMARY KEY (project_id, skill_id)
);

CREATE TABLE IF NOT EXISTS sync_jobs (
    id TEXT PRIMARY KEY,
    device_id TEXT,
    skill_id TEXT,
    installation_id TEXT,
    operation TEXT NOT NULL CHECK (operation IN ('upload','download','delete')),
    status TEXT NOT NULL DEFAULT 'pending',
    error_code TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS snapshots (
    id TEXT PRIMARY KEY,
    installation_id TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    local_path TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    expires_at TEXT
);

CREATE TABLE IF NOT EXISTS ignore_rules (
    id TEXT PRIMARY KEY,
    scope TEXT NOT NULL CHECK (scope IN ('global','device','project')),
    owner_id TEXT,
    pattern TEXT NOT NULL,
    rule_type TEXT NOT NULL DEFAULT 'ignore' CHECK (rule_type IN ('ignore','sensitive')),
    enabled INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE IF NOT EXISTS skill_packs (
    id TEXT PRIMARY KEY,
    user_id TEXT,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    skill_ids TEXT NOT NULL DEFAULT '[]',
    created_by_device_id TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS skill_packs_applied (
    pack_id TEXT NOT NULL REFERENCES skill_packs(id),
    device_id TEXT NOT NULL,
    tool_installation_id TEXT,
    applied_skill_ids TEXT NOT NULL DEFAULT '[]',
    applied_at TEXT NOT NULL DEFAULT (datetime('now')),
    revoked_at TEXT,
    PRIMARY KEY (pack_id, device_id, tool_installation_id)
);

CREATE TABLE IF NOT EXISTS skill_sets (
    id TEXT PRIMARY KEY,
    user_id TEXT,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    skill_ids TEXT NOT NULL DEFAULT '[]',
    auto_generated INTEGER NOT NULL DEFAULT 0,
    created_by_device_id TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS mirror_sets (
    id TEXT PRIMARY KEY,
    user_id TEXT,
    name TEXT NOT NULL,
    member_installation_ids TEXT NOT NULL DEFAULT '[]',
    sync_direction TEXT NOT NULL DEFAULT 'bidirectional',
    delete_propagation INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE IF NOT EXISTS follow_sets (
    id TEXT PRIMARY KEY,
    user_id TEXT,
    name TEXT NOT NULL,
    source_installation_id TEXT NOT NULL,
    target_installation_id TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);
