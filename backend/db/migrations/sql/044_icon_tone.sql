-- The colour tone (1 to 12) shown with the first letter when a skill has no icon. Existing rows
-- get a random one; (x % 12 + 12) % 12 keeps the result in range for negative random numbers.

ALTER TABLE library_skills ADD COLUMN icon_tone INTEGER;

UPDATE library_skills SET icon_tone = (random() % 12 + 12) % 12 + 1 WHERE icon_tone IS NULL;
