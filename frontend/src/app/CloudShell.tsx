// The cloud hooks and dialogs that live as long as the main layout.

import { ErrorReportDialog, useCloudStartup } from '../cloud';

export function CloudShell() {
  useCloudStartup();
  return <ErrorReportDialog />;
}
