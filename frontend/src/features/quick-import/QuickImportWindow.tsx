// The quick-import window's application: the whole window is its surface.

export function QuickImportWindow() {
  return <div className="quick-import" />;
}
