-- Nothing reads the system asset cache any more.

DROP TABLE system_asset_cache;
