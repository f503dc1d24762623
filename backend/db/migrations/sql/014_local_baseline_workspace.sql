-- A baseline remembers the cloud workspace that holds its skill.

ALTER TABLE local_sync_baselines ADD COLUMN workspace_id TEXT;
