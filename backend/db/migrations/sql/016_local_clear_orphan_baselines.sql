-- Baselines written before the workspace was recorded cannot be tied to one; the next cloud
-- observation writes them again.

DELETE FROM local_sync_baselines;
