-- Per device, the library skill wanted at a deployed path that currently carries another one.

CREATE TABLE deployment_intents (
    device_key TEXT NOT NULL,
    target_path TEXT NOT NULL,
    library_skill_id TEXT NOT NULL REFERENCES library_skills(id) ON DELETE CASCADE,
    agent_instance_id TEXT NOT NULL,
    tool_type TEXT NOT NULL,
    mode TEXT NOT NULL CHECK (mode IN ('copy', 'symlink')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (device_key, target_path)
);

CREATE INDEX idx_deployment_intents_library ON deployment_intents (library_skill_id);
