-- Audit trail of local changes; read newest first.

CREATE TABLE local_audit_events (
    id TEXT NOT NULL PRIMARY KEY,
    operation TEXT NOT NULL,
    resource_type TEXT NOT NULL,
    resource_id TEXT,
    result TEXT NOT NULL CHECK (result IN ('success', 'failed')),
    error_code TEXT,
    metadata_json TEXT NOT NULL DEFAULT '{}',
    created_at TEXT NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX local_audit_events_created_idx ON local_audit_events (created_at DESC);
