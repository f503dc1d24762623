-- Agent configuration snapshots and memory exports are no longer offered.

ALTER TABLE tool_installations DROP COLUMN config_snapshot_id;
DROP TABLE tool_config_snapshots;
DROP TABLE memory_exports;
