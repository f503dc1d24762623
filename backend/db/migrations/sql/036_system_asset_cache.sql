-- Local copies of system assets (template icons and the like) fetched from the cloud.

CREATE TABLE system_asset_cache (
    asset_type TEXT NOT NULL,
    asset_key TEXT NOT NULL,
    sha256 TEXT NOT NULL,
    url TEXT NOT NULL,
    local_path TEXT NOT NULL,
    fetched_at TEXT NOT NULL DEFAULT (datetime('now')),
    origin TEXT NOT NULL DEFAULT 'system',
    owner_user_id TEXT,
    original_filename TEXT,
    PRIMARY KEY (asset_type, asset_key)
);

CREATE INDEX idx_system_asset_cache_sha256 ON system_asset_cache (sha256);
