-- Provenance of official market skills is no longer recorded. Only some development builds
-- created the table, hence IF EXISTS.

DROP TABLE IF EXISTS local_official_skill_sources;
