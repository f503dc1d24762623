-- Background synchronisation is gone: every job still waiting is cancelled with a message that
-- tells the user where to run the operation now. The retry indexes served only the scheduler.

UPDATE local_sync_jobs
SET status = 'cancelled',
    next_retry_at = NULL,
    error_code = 'AUTOMATIC_SYNC_REMOVED',
    error_message = '后台自动同步已移除，请从对应技能页面重新执行操作',
    updated_at = datetime('now')
WHERE status NOT IN ('completed', 'cancelled', 'permanent_failure');

DROP INDEX local_sync_jobs_status_retry_idx;
DROP INDEX local_sync_jobs_owner_status_retry_idx;
