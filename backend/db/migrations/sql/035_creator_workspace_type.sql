-- Creator workspaces can hold linked skills too. A CHECK cannot be altered in place, so the
-- table is rebuilt.

CREATE TABLE library_skill_attributions_new (
    library_skill_id TEXT NOT NULL,
    owner_user_id TEXT NOT NULL,
    cloud_skill_id TEXT NOT NULL,
    workspace_id TEXT NOT NULL,
    workspace_type TEXT NOT NULL CHECK (workspace_type IN ('personal', 'team', 'creator')),
    base_version TEXT NOT NULL,
    base_hash TEXT NOT NULL,
    latest_cloud_version TEXT NOT NULL,
    latest_cloud_hash TEXT NOT NULL,
    listing_hash TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (library_skill_id, owner_user_id)
);

INSERT INTO library_skill_attributions_new (
    library_skill_id, owner_user_id, cloud_skill_id, workspace_id, workspace_type,
    base_version, base_hash, latest_cloud_version, latest_cloud_hash, listing_hash,
    created_at, updated_at
)
SELECT library_skill_id, owner_user_id, cloud_skill_id, workspace_id, workspace_type,
       base_version, base_hash, latest_cloud_version, latest_cloud_hash, listing_hash,
       created_at, updated_at
FROM library_skill_attributions;

DROP TABLE library_skill_attributions;
ALTER TABLE library_skill_attributions_new RENAME TO library_skill_attributions;

CREATE INDEX idx_library_skill_attributions_cloud_skill
    ON library_skill_attributions (cloud_skill_id);

CREATE UNIQUE INDEX idx_library_skill_attributions_owner_cloud
    ON library_skill_attributions (owner_user_id, cloud_skill_id);
