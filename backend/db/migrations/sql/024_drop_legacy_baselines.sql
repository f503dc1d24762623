-- Baselines now live with the library's cloud link; the old baseline table is unused.

DROP TABLE local_sync_baselines;
