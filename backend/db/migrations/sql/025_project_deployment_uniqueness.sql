-- A library skill is deployed at most once into the same project.

CREATE UNIQUE INDEX idx_deployments_project
    ON skill_deployments (library_skill_id, project_root)
    WHERE scope = 'project' AND project_root IS NOT NULL;
