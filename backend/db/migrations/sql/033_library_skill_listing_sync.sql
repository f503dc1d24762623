-- Digest of the display fields last written to the cloud, to tell when the listing is stale.

ALTER TABLE library_skill_attributions ADD COLUMN listing_hash TEXT;
