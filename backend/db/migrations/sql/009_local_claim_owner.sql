-- Claims and baselines belong to an account. Rows written before this have no owner and cannot
-- be attributed to one, so they are dropped rather than guessed.

DROP TABLE local_skill_claims;

CREATE TABLE local_skill_claims (
    owner_user_id TEXT NOT NULL,
    content_hash TEXT NOT NULL,
    status TEXT NOT NULL CHECK (status IN ('pending_claim', 'claimed')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (owner_user_id, content_hash)
);

DROP TABLE local_sync_baselines;

CREATE TABLE local_sync_baselines (
    owner_user_id TEXT NOT NULL,
    skill_path TEXT NOT NULL,
    cloud_skill_id TEXT,
    base_version TEXT,
    base_hash TEXT,
    local_hash TEXT,
    latest_cloud_version TEXT,
    latest_cloud_hash TEXT,
    status TEXT NOT NULL DEFAULT 'local_only',
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (owner_user_id, skill_path)
);
