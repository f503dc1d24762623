-- A baseline is only meaningful with every cloud value known; incomplete rows are dropped and
-- the columns become required, with the status limited to the known words.

DELETE FROM local_sync_baselines
WHERE cloud_skill_id IS NULL OR trim(cloud_skill_id) = ''
   OR base_version IS NULL OR trim(base_version) = ''
   OR base_hash IS NULL OR trim(base_hash) = ''
   OR local_hash IS NULL OR trim(local_hash) = ''
   OR latest_cloud_version IS NULL OR trim(latest_cloud_version) = ''
   OR latest_cloud_hash IS NULL OR trim(latest_cloud_hash) = '';

CREATE TABLE local_sync_baselines_new (
    owner_user_id TEXT NOT NULL,
    skill_path TEXT NOT NULL,
    cloud_skill_id TEXT NOT NULL,
    workspace_id TEXT,
    base_version TEXT NOT NULL,
    base_hash TEXT NOT NULL,
    local_hash TEXT NOT NULL,
    latest_cloud_version TEXT NOT NULL,
    latest_cloud_hash TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'synced' CHECK (status IN ('local_only', 'upload_ready', 'synced', 'cloud_newer', 'conflict')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (owner_user_id, skill_path)
);

INSERT INTO local_sync_baselines_new (
    owner_user_id, skill_path, cloud_skill_id, workspace_id, base_version, base_hash,
    local_hash, latest_cloud_version, latest_cloud_hash, status, updated_at
)
SELECT owner_user_id, skill_path, cloud_skill_id, workspace_id, base_version, base_hash,
       local_hash, latest_cloud_version, latest_cloud_hash,
       CASE WHEN status IN ('local_only', 'upload_ready', 'synced', 'cloud_newer', 'conflict')
            THEN status ELSE 'synced' END,
       updated_at
FROM local_sync_baselines;

DROP TABLE local_sync_baselines;
ALTER TABLE local_sync_baselines_new RENAME TO local_sync_baselines;
