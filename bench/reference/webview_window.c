/* The reference of scripts/bench-desktop: the least a GTK 3 + WebKitGTK 4.1 program showing a page
 * costs. One window, one web view, one small static page served from a custom URI scheme (as the
 * program serves its own pages), painted with the settings the program uses where the machine has
 * no GPU render node (hardware acceleration never). No database, no plugins, nothing else.
 * Built by the script: cc webview_window.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
 * Usage: webview-window PAGE.html   (the window's title is "Reference") */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gchar *page;
static gsize page_length;

static void serve(WebKitURISchemeRequest *request, gpointer unused) {
    (void)unused;
    GInputStream *stream = g_memory_input_stream_new_from_data(page, (gssize)page_length, NULL);
    webkit_uri_scheme_request_finish(request, stream, (gint64)page_length, "text/html");
    g_object_unref(stream);
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    if (argc != 2 || !g_file_get_contents(argv[1], &page, &page_length, NULL)) {
        g_printerr("usage: %s PAGE.html\n", argv[0]);
        return 2;
    }
    WebKitWebContext *context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "reference", serve, NULL, NULL);
    WebKitSettings *settings = webkit_settings_new_with_settings(
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, NULL);
    GtkWidget *view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Reference");
    gtk_window_set_default_size(GTK_WINDOW(window), 1160, 760);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "reference://page/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
