-- Claims now live with the library's cloud link; the old claim table is unused.

DROP TABLE local_skill_claims;
