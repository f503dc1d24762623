-- Where a library skill's icon came from, and an uploaded copy of it.

ALTER TABLE library_skills ADD COLUMN icon_blob_ref TEXT;
ALTER TABLE library_skills ADD COLUMN icon_source TEXT CHECK (icon_source IN ('author', 'auto_system', 'custom'));
