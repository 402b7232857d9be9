// The yardstick of the start-up benchmark: the least a WebKitGTK program does to show a page. One
// window of the launcher's size and look (no system title bar, dark background) with one web view
// that loads a small static page from a custom scheme; the window is shown once the page has
// loaded, as the launcher shows its window once its page has started. Nothing is kept on disk (an
// ephemeral web context, like the launcher's). Closing the window ends the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr char kPage[] = R"HTML(<!doctype html>
<html lang="de">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<meta name="color-scheme" content="dark">
<title>Leeres Fenster</title>
<style>
  html, body { margin: 0; height: 100%; background: #09090b; color: #e4e4e7; font-family: sans-serif; }
  main { display: grid; place-content: center; height: 100%; text-align: center; }
  h1 { font-size: 28px; font-weight: 600; margin: 0 0 8px; }
  p { color: #a1a1aa; margin: 0; }
</style>
</head>
<body>
<main>
  <h1>Leeres Fenster</h1>
  <p>Eine statische Seite in einer Web-Ansicht.</p>
</main>
</body>
</html>
)HTML";

void serve_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
  g_object_unref(stream);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
  if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bare", serve_page, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Leeres Fenster");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 780);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_no_show_all(titlebar, TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(window), titlebar);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new_with_context(context);
  const GdkRGBA background{9 / 255.0, 9 / 255.0, 11 / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://page/");

  gtk_main();
  return 0;
}
