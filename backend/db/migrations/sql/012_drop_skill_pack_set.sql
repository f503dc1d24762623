-- Skill packs and skill sets are no longer offered.

DROP TABLE local_skill_pack_applications;
DROP TABLE skill_packs_applied;
DROP TABLE skill_sets;
DROP TABLE skill_packs;
