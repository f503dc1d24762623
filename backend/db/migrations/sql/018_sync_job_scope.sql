-- Sync jobs are scoped to an account and workspace. Unfinished jobs from before cannot be
-- attributed, so they are cancelled instead of running under the wrong account.

ALTER TABLE local_sync_jobs ADD COLUMN owner_user_id TEXT;
ALTER TABLE local_sync_jobs ADD COLUMN workspace_id TEXT;

UPDATE local_sync_jobs
SET status = 'cancelled',
    next_retry_at = NULL,
    error_code = 'LEGACY_UNSCOPED',
    error_message = '升级后取消缺少账号归属的历史同步任务',
    updated_at = datetime('now')
WHERE owner_user_id IS NULL
  AND status NOT IN ('completed', 'cancelled', 'permanent_failure');

CREATE INDEX local_sync_jobs_owner_status_retry_idx
    ON local_sync_jobs (owner_user_id, workspace_id, status, next_retry_at, updated_at DESC);
