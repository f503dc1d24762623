-- How a skill is shown: with its icon or with its cover. Skills that already have a cover show it.

ALTER TABLE library_skills ADD COLUMN display_style TEXT NOT NULL DEFAULT 'icon';

UPDATE library_skills SET display_style = 'cover' WHERE cover_blob_ref IS NOT NULL;
