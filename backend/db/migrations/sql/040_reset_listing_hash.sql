-- The cover is now part of the listing digest, so digests computed before can never match.

UPDATE library_skill_attributions SET listing_hash = NULL WHERE listing_hash IS NOT NULL;
