// The main routine: builds the compiled-in context on a thread of its own with an 8 MiB stack,
// assembles the application (states, plugins in order, hooks) and runs the desktop host's loop.
#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "backend/app_services/update/update_endpoints.hpp"
#include "backend/cloud_session/refresh_token_store.hpp"
#include "backend/context/app_context.hpp"
#include "backend/context/assets.hpp"
#include "backend/context/import_endpoints.hpp"
#include "backend/context/page_setup.hpp"
#include "backend/lib/builder.hpp"
#include "backend/lib/windows.hpp"
#include "desktop/gtk_host.hpp"
#include "desktop/gtk_plugins.hpp"
#include "desktop/logging.hpp"
#include "desktop/paths.hpp"

namespace orvane_lib {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
// The program's exit codes besides 0 (listed in docs/desktop-host.md): 1 when the start-up failure dialog is
// closed, 3 without a display, 101 when the application cannot be assembled.
constexpr int kExitNoDisplay = 3;

struct ContextJob {
    std::optional<context::AppContext> result;
};

// The context is built apart from the main thread so that its large constant tables never meet
// the main thread's stack limits.
std::optional<context::AppContext> build_context_on_own_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStack);
    ContextJob job;
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            if (auto built = context::generate_app_context())
                static_cast<ContextJob*>(data)->result = std::move(*built);
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

desktop::SchemeResponse serve(const context::Policy& policy, const std::string& path) {
    auto asset = context::serve_asset(context::AssetTable::embedded(), &policy, path);
    if (!asset) return {404, "text/plain; charset=utf-8", "not found", {}};
    desktop::SchemeResponse r{200, asset->mime_type, std::move(asset->body), {}};
    if (asset->content_security_policy)
        r.headers.emplace_back("Content-Security-Policy", *asset->content_security_policy);
    return r;
}

}  // namespace

int run(int argc, char** argv) {
    // Before anything else, so that a start without a graphical session leaves no lock, log or
    // state folder behind and says what is missing instead of a toolkit warning.
    if (auto display = desktop::open_display(argc, argv); !display) {
        std::fprintf(stderr, "quillmere: %s\n", display.error().c_str());
        return kExitNoDisplay;
    }
    auto ctx = build_context_on_own_thread();
    if (!ctx) {
        std::fprintf(stderr, "the generated application context failed during creation\n");
        return 101;
    }

    desktop::log::Config log_config;
    if (auto dir = desktop::paths::app_log_dir(ctx->config.identifier)) log_config.directory = *dir;
    desktop::log::init(log_config);

    desktop::GtkHostOptions options;
    options.identifier = ctx->config.identifier;
    options.name = ctx->config.product_name;
    options.version = ctx->config.version;
    for (const auto& w : ctx->config.windows) {
        desktop::WindowSpec definition;
        definition.label = w.label;
        definition.title = w.title;
        definition.url = w.url;
        definition.width = static_cast<int>(w.width);
        definition.height = static_cast<int>(w.height);
        definition.min_width = static_cast<int>(w.min_width.value_or(0));
        definition.min_height = static_cast<int>(w.min_height.value_or(0));
        definition.center = w.center;
        definition.visible = w.visible;
        definition.focus = w.focus;
        definition.resizable = w.resizable;
        definition.decorations = w.decorations;
        definition.transparent = w.transparent;
        definition.always_on_top = w.always_on_top;
        definition.skip_taskbar = w.skip_taskbar;
        options.windows.push_back(definition);
    }
    options.icon_rgba.assign(ctx->default_window_icon.rgba.begin(), ctx->default_window_icon.rgba.end());
    options.icon_size = static_cast<int>(ctx->default_window_icon.width);
    // Automation is honoured only when asked for on the command line.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") options.automation = true;
    // The end-to-end suite's stand-ins of the import's peers; never read in a normal start.
    if (options.automation) {
        if (auto overridden = context::apply_test_endpoint_overrides(); !overridden)
            std::fprintf(stderr, "%s\n", overridden.error().c_str());
        // Only an automated run may take its update hosts, key and CA file from the environment.
        app_services::apply_update_endpoint_overrides_from_environment();
        cloud_session::apply_key_file_override_from_environment();
    }
    auto page = std::make_shared<const context::PageSetup>(context::page_setup(options.automation));
    options.serve_asset = [page](const std::string& path) { return serve(page->policy, path); };
    if (page->cloud_origin) options.page_info.emplace_back("cloudOrigin", *page->cloud_origin);
    if (page->update_source) {
        options.page_info.emplace_back("releaseDocumentUrl", page->update_source->release_document_url);
        options.page_info.emplace_back("trustedUpdateHosts", page->update_source->trusted_hosts);
    }
    options.first_frame_light = lib::kFirstFrameLight;
    options.first_frame_dark = lib::kFirstFrameDark;
    options.page_crash_title = "页面已停止运行";
    options.page_crash_text =
        "窗口的页面在一分钟内意外停止了三次，已不再自动重新加载。\n\n关闭此消息后将再试一次；如仍失败，请从托盘菜单退出后重新启动应用。";
    options.on_second_instance = lib::focus_on_second_instance;

    std::vector<std::shared_ptr<desktop::Plugin>> plugins{
        desktop::make_single_instance_plugin(),
        desktop::make_shell_plugin(),
        desktop::make_dialog_plugin(),
        desktop::make_notification_plugin(ctx->config.product_name),
        desktop::make_clipboard_plugin(),
        desktop::make_global_shortcut_plugin(),
        desktop::make_autostart_plugin(ctx->config.product_name, ctx->config.identifier),
        desktop::make_updater_plugin(ctx->config.plugins.dump()),
        desktop::make_log_plugin(),
        desktop::make_image_plugin(),
        desktop::make_resources_plugin(),
    };
    const bool automation = options.automation;
    desktop::GtkHost host(std::move(options));
    return host.run(argc, argv, lib::make_builder(std::move(plugins), automation));
}

}  // namespace orvane_lib
