-- A cover picture for a library skill.

ALTER TABLE library_skills ADD COLUMN cover_blob_ref TEXT;
