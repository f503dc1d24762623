-- Markets are no longer mirrored locally. The source table existed only in some development
-- builds, hence IF EXISTS.

DROP TABLE market_skills;
DROP TABLE markets;
DROP TABLE IF EXISTS local_market_skill_sources;
