#include "backend/lib/setup.hpp"

#include <memory>
#include <system_error>

#include "backend/adapters/detection.hpp"
#include "backend/capture/shortcuts.hpp"
#include "backend/cloud_session/media_cache.hpp"
#include "backend/commands/managed_states.hpp"
#include "backend/commands/skill_import/import_staging_state.hpp"
#include "backend/db/database_state.hpp"
#include "backend/db/open_database.hpp"
#include "backend/lib/windows.hpp"
#include "backend/library/core/library_root.hpp"
#include "backend/library/core/private_folders.hpp"
#include "backend/library/recovery/interrupted_operations.hpp"
#include "backend/library/recovery/orphaned_backups.hpp"
#include "backend/library/spaces/identity_index.hpp"
#include "backend/library/spaces/space_migration.hpp"
#include "backend/paths/app_data_dir.hpp"
#include "backend/paths/device_key.hpp"
#include "backend/platform/data_folder_lock.hpp"
#include "backend/platform/os_error.hpp"
#include "backend/platform/uuid.hpp"
#include "backend/records/json/writer.hpp"
#include "desktop/logging.hpp"

namespace orvane_lib::lib {
namespace {

auto logger() { return desktop::log::target("orvane_lib"); }

// What stopped processes left: journal rows closed, parked folders settled, staging swept.
void run_start_up_clean_ups(db::Connection& connection, const std::filesystem::path& library_root,
                            const std::filesystem::path& data_dir) {
    // A run the last process did not finish is closed first, and the folders it parked go back,
    // before the clean-ups below could take an emptied library place for a deletion.
    if (auto closed = library::close_interrupted_operations(connection, library_root); !closed)
        logger()->warn("failed to close interrupted operations: {}", closed.error());
    else if (closed->completed + closed->failed > 0)
        logger()->info("closed interrupted operations: {} completed, {} failed, {} repaired", closed->completed,
                       closed->failed, closed->repaired);
    const auto agents = adapters::detect_agents();
    if (auto settled = library::settle_parked_entries(connection, library_root, agents); !settled)
        logger()->warn("failed to settle parked entries: {}", settled.error());
    // Files that writes stopped before their rename left beside the index and the media cache.
    if (auto removed = library::remove_interrupted_index_writes(library_root); removed > 0)
        logger()->info("removed {} interrupted identity index writes", removed);
    if (auto removed = cloud_session::remove_interrupted_media_writes(data_dir / cloud_session::kMediaCacheFolder);
        removed > 0)
        logger()->info("removed {} interrupted media cache writes", removed);
    // Before anything can look at the library: a backup goes back to its place or away first.
    if (auto settled = library::clean_orphaned_library_backups(connection, library_root, agents); !settled)
        logger()->warn("failed to clean orphaned library backups: {}", settled.error());
    if (auto reconciled = library::reconcile_space_copies(connection, library_root); !reconciled)
        logger()->warn("failed to reconcile space copies: {}", reconciled.error());
    else if (reconciled->removed_entities > 0)
        logger()->info("reconciled space copies: removed {} missing entities, {} broken links",
                       reconciled->removed_entities, reconciled->removed_links);

    if (auto cleaned = library::clean_library_staging(library_root); !cleaned)
        logger()->warn("failed to clean orphaned library staging: {}", cleaned.error());
}

}  // namespace

std::string database_failure_dialog_text(const std::string& error, const std::filesystem::path& backup_dir) {
    return "本地数据库初始化失败，应用无法启动。\n\n" + error + "\n\n如迁移前已生成备份，位于：\n" +
           backup_dir.string() + "\n\n请检查磁盘空间与文件权限，或联系支持人员。";
}

std::expected<void, std::string> setup_app(desktop::App& app) {
    // The window shadow of the desktop build is drawn by the compositor on Linux: nothing to set.

    auto data_dir = paths::resolve_app_data_dir();
    if (!data_dir) return std::unexpected(data_dir.error());
    // Quoted the JSON way, so that control characters in the name cannot forge log lines.
    std::string shown_data_dir;
    records::json::append_escaped(shown_data_dir, data_dir->native());
    // The database below fails too when this does; the log names the folder and the cause first.
    if (std::error_code ec; !std::filesystem::create_directories(*data_dir, ec) && ec)
        logger()->error("failed to create the data folder {}: {}", shown_data_dir, platform::os_error_text(ec));

    auto connection = db::open_database(*data_dir / "orvane.db");
    if (!connection) {
        auto shown = connection.error().to_string();
        logger()->error("failed to initialize database: {}", shown);
        desktop::MessageDialog dialog{desktop::MessageDialog::Kind::Error, "Orvane 启动失败",
                                      database_failure_dialog_text(shown, *data_dir / "db-backups")};
        app.runtime().show_message_dialog(dialog, [&app] { app.exit(1); });
        return {};
    }

    auto library_root = library::default_library_root(*data_dir);
    if (std::error_code ec; !std::filesystem::create_directories(library_root, ec) && ec)
        logger()->warn("failed to create library root {}: {}", library_root.string(), platform::os_error_text(ec));

    // Half-done work is a stopped process's leftovers only when no other process is alive here: a
    // start beside a live one (the desktop program and a command runner, two runners) leaves it,
    // and the next sole start settles it.
    auto lock = platform::DataFolderLock::take(*data_dir);
    if (!lock)
        logger()->warn("failed to lock the data folder {}: {}", shown_data_dir, platform::os_error_text(lock.error()));
    if (lock && lock->sole()) run_start_up_clean_ups(*connection, library_root, *data_dir);
    else logger()->info("another process is working on the data folder: start-up clean-ups wait for a sole start");
    if (lock) {
        if (auto shared = lock->share(); !shared)
            logger()->warn("failed to share the data folder lock: {}", platform::os_error_text(shared.error()));
        app.manage(std::make_shared<platform::DataFolderLock>(std::move(*lock)));
    }

    app.manage(std::make_shared<db::DatabaseState>(std::move(*connection)));
    app.manage(std::make_shared<commands::LibraryRoot>(commands::LibraryRoot{library_root}));

    // The device file is settled now; the key's digest waits for the first command that needs it.
    if (auto identity = paths::load_device_identity(*data_dir); !identity) {
        logger()->warn("failed to persist device key: {}", identity.error());
        app.manage(std::make_shared<commands::DeviceKey>(platform::new_uuid_text()));
    } else {
        app.manage(std::make_shared<commands::DeviceKey>(
            [identity = std::move(*identity)] { return paths::device_key_of(identity); }));
    }
    app.manage(std::make_shared<commands::skill_import::ImportStagingState>());

    desktop::TraySpec tray{"Quillmere", tray_menu_entries(), handle_tray_menu_event};
    auto items = app.runtime().create_tray(tray);
    if (!items) return std::unexpected(items.error());
    for (const auto& item : *items) {
        if (item->id() == "capture") app.manage(std::make_shared<TrayCaptureItem>(TrayCaptureItem{item}));
        if (item->id() == "link") app.manage(std::make_shared<TrayLinkItem>(TrayLinkItem{item}));
    }
    capture::register_default_shortcuts(app);
    capture::refresh_tray_shortcut_labels(app);

    logger()->info("Quillmere started, data dir: {}", shown_data_dir);

    // Shows "main" if the front end never reported its first frame (not when the user has closed
    // it to the tray after it came).
    auto reported = std::make_shared<commands::MainWindowReported>();
    app.manage(reported);
    app.runtime().post_main_after(std::chrono::seconds(10), [&app, reported] {
        if (reported->reported) return;
        auto visible = app.runtime().is_window_visible("main");
        if (visible && !*visible) show_main_window(app);
    });
    return {};
}

}  // namespace orvane_lib::lib
