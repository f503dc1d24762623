-- Wishes belong to an account: a signed-in account must not act on another account's wish.
-- Each old wish goes to every account linked to its skill, except where that account's own
-- linked skill is already deployed at the path. Wishes of unlinked skills get the empty owner,
-- which no account matches, so they are kept but never acted on.

CREATE TABLE deployment_intents_by_owner (
    device_key TEXT NOT NULL,
    owner_user_id TEXT NOT NULL,
    target_path TEXT NOT NULL,
    library_skill_id TEXT NOT NULL REFERENCES library_skills(id) ON DELETE CASCADE,
    agent_instance_id TEXT NOT NULL,
    tool_type TEXT NOT NULL,
    mode TEXT NOT NULL CHECK (mode IN ('copy', 'symlink')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    PRIMARY KEY (device_key, owner_user_id, target_path)
);

INSERT INTO deployment_intents_by_owner (
    device_key, owner_user_id, target_path, library_skill_id, agent_instance_id, tool_type,
    mode, updated_at
)
SELECT intent.device_key, COALESCE(link.owner_user_id, ''), intent.target_path,
       intent.library_skill_id, intent.agent_instance_id, intent.tool_type, intent.mode,
       intent.updated_at
FROM deployment_intents AS intent
LEFT JOIN library_skill_attributions AS link ON link.library_skill_id = intent.library_skill_id
WHERE link.owner_user_id IS NULL
   OR NOT EXISTS (
        SELECT 1
        FROM skill_deployments AS deployed
        JOIN library_skill_attributions AS deployed_link
          ON deployed_link.library_skill_id = deployed.library_skill_id
        WHERE deployed.target_path = intent.target_path
          AND deployed_link.owner_user_id = link.owner_user_id
   );

DROP TABLE deployment_intents;
ALTER TABLE deployment_intents_by_owner RENAME TO deployment_intents;

CREATE INDEX idx_deployment_intents_library ON deployment_intents (library_skill_id);
