-- Names, descriptions and versions edited by the user, shown instead of those from SKILL.md.

ALTER TABLE library_skills ADD COLUMN display_name TEXT;
ALTER TABLE library_skills ADD COLUMN display_description TEXT;
ALTER TABLE library_skills ADD COLUMN display_version TEXT;
