/*
 * Carries out the test bridge's page operations on a WebKit view: running a test script, saving a
 * snapshot of the visible page as a PNG, and sending a key press. Each operation answers its Reply
 * once on every path, either by rejecting bad input at once or by finishing its work. The two
 * asynchronous operations put the Reply in a heap object that WebKit passes to the completion
 * callback, where a unique_ptr takes it back and frees it. The snapshot's PNG encoding and file
 * write run on a detached thread. Key presses are dispatched synchronously through GTK, so they
 * finish before the answer is sent.
 */
#include "platform/linux/test_bridge/page_ops.hpp"

#include <cairo.h>
#include <gtk/gtk.h>

#include <memory>
#include <system_error>
#include <thread>

#include "platform/call_router.hpp"
#include "platform/linux/gobject.hpp"

namespace forge::platform {

namespace {

bool is_identifier(const std::string& name) {
  // Names beginning with __forge are refused so an argument cannot shadow the wrapper's own
  // variables. For example, "x1" and "$el" pass, while "", "1x" and "a-b" are refused.
  if (name.empty() || name.starts_with("__forge")) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    // A digit is accepted only after the first character.
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Carries the reply across the asynchronous JavaScript call; it is allocated in run_page_script
// and freed in on_script_done.
struct ScriptCall {
  Reply reply;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  // Adopting the pointer frees the call on every return below.
  std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
  GErrorPtr error;
  auto value = GRef<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
  // A failed call, including a script that threw or rejected, is answered with the error's
  // message.
  if (!value) return call->reply.reject(error.message());
  // The wrapper returns a string, so any other result type gives empty text, which the JSON check
  // below rejects.
  char* text = jsc_value_is_string(value.get()) ? jsc_value_to_string(value.get()) : nullptr;
  std::string json = text ? text : "";
  g_free(text);
  // The result is checked to be JSON text before it is resolved.
  if (!nlohmann::json::accept(json)) return call->reply.reject("Das Skript hat keinen JSON-Wert geliefert.");
  call->reply.resolve(std::move(json));
}

// Carries the target path and the reply through the snapshot callback and the encoding thread.
struct SnapshotCall {
  std::filesystem::path path;
  Reply reply;
};

// Writes next to the target first, so nobody ever reads half a file.
void write_png(cairo_surface_t* surface, SnapshotCall& call) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  // For example, /tmp/a.png is first written as /tmp/a.png.part and then renamed over the target
  // in one step.
  const std::filesystem::path part = call.path.string() + ".part";
  const cairo_status_t status = cairo_surface_write_to_png(surface, part.c_str());
  // The surface belongs to this function from here on and is destroyed right after encoding,
  // whether encoding worked or not.
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return call.reply.reject("Die Aufnahme ließ sich nicht speichern: " + call.path.string() + ": " +
                             cairo_status_to_string(status));
  }
  std::error_code ec;
  std::filesystem::rename(part, call.path, ec);
  if (ec) return call.reply.reject("Die Aufnahme ließ sich nicht speichern: " + call.path.string() + ": " + ec.message());
  // The answer gives the image size in pixels, for example {"width":1280,"height":720}.
  call.reply.resolve(nlohmann::json{{"width", width}, {"height", height}}.dump());
}

void on_snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotCall> call(static_cast<SnapshotCall*>(data));
  GErrorPtr error;
  // The finish call hands over a surface reference that write_png destroys.
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out());
  if (!surface) return call->reply.reject(std::string("Die Aufnahme ließ sich nicht erstellen: ") + error.message());
  // Encoding a large page takes a while: not on the UI thread.
  std::thread([surface, call = std::move(call)] { write_png(surface, *call); }).detach();
}

}  // namespace

std::expected<std::string, std::string> page_script_wrapper(const std::string& body, const nlohmann::json& args) {
  // The arguments must form an object, because its keys become parameter names.
  if (!args.is_object()) return std::unexpected(arguments_not_object_text("script"));
  std::string names;
  // Both this loop and the one in run_page_script walk args.items() in the same order, so names
  // and values line up. Keys come sorted, so {"b":2,"a":1} gives parameters "a, b" and values
  // [1,2].
  for (const auto& [name, value] : args.items()) {
    if (!is_identifier(name)) return std::unexpected("Ungültiger Argumentname „" + name + "“.");
    if (!names.empty()) names += ", ";
    names += name;
  }
  // The body is the test's code; the values never become script text (they arrive as one string).
  return "const __forgeValues = JSON.parse(__forgeArgs);\n"
         "const __forgeResult = await (async function (" + names + ") {\n" + body +
         "\n}).apply(undefined, __forgeValues);\n"
         "const __forgeJson = __forgeResult === undefined ? undefined : JSON.stringify(__forgeResult);\n"
         "return __forgeJson === undefined ? 'null' : __forgeJson;\n";
}

void run_page_script(WebKitWebView* view, const std::string& body, const nlohmann::json& args, Reply reply) {
  // Body text that is not valid UTF-8 is rejected before any wrapper is built.
  if (!g_utf8_validate(body.c_str(), static_cast<gssize>(body.size()), nullptr))
    return reply.reject("Der Skripttext ist kein gültiges UTF-8.");
  auto wrapper = page_script_wrapper(body, args);
  if (!wrapper) return reply.reject(wrapper.error());
  nlohmann::json values = nlohmann::json::array();
  for (const auto& [name, value] : args.items()) values.push_back(value);
  // The replace handler turns invalid UTF-8 in argument strings into replacement characters
  // instead of throwing, so the text passed to g_variant_new_string stays valid UTF-8.
  const std::string values_text = values.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  GVariantBuilder params;
  g_variant_builder_init(&params, G_VARIANT_TYPE("a{sv}"));
  // All values travel as one string parameter that the wrapper parses, never as script text.
  g_variant_builder_add(&params, "{sv}", "__forgeArgs", g_variant_new_string(values_text.c_str()));
  webkit_web_view_call_async_javascript_function(view, wrapper->c_str(), static_cast<gssize>(wrapper->size()),
                                                 g_variant_builder_end(&params), nullptr, nullptr, nullptr,
                                                 on_script_done, new ScriptCall{std::move(reply)});
}

void save_snapshot(WebKitWebView* view, const std::filesystem::path& path, Reply reply) {
  // Paths such as "shot.png" (relative) or "/tmp/" (no file name) are rejected, while
  // "/tmp/shot.png" passes.
  if (!path.is_absolute() || !path.has_filename())
    return reply.reject("Der Pfad der Aufnahme muss absolut sein und eine Datei nennen: " + path.string());
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               on_snapshot_done, new SnapshotCall{path, std::move(reply)});
}

void press_key(WebKitWebView* view, const std::string& key, const std::vector<std::string>& modifiers, Reply reply) {
  const guint keyval = gdk_keyval_from_name(key.c_str());
  // gdk_keyval_from_name gives GDK_KEY_VoidSymbol for a name it does not know, and both that value
  // and 0 are refused.
  if (keyval == GDK_KEY_VoidSymbol || keyval == 0) return reply.reject("Unbekannte Taste „" + key + "“.");
  guint state = 0;
  // An unknown modifier rejects the whole call before any event is sent; naming a modifier twice
  // only sets its bit twice.
  for (const auto& modifier : modifiers) {
    if (modifier == "control")
      state |= GDK_CONTROL_MASK;
    else if (modifier == "shift")
      state |= GDK_SHIFT_MASK;
    else if (modifier == "alt")
      state |= GDK_MOD1_MASK;
    else
      return reply.reject("Unbekannte Umschalttaste „" + modifier + "“.");
  }
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GdkWindow* window = gtk_widget_get_window(toplevel);
  // A toplevel that has no GdkWindow or is not mapped cannot receive key events, so the call is
  // rejected.
  if (!window || !gtk_widget_get_mapped(toplevel)) return reply.reject(std::string("Das Fenster ist nicht sichtbar."));
  // Without a window manager no window is active; the key goes to the window's focus widget all
  // the same, which is made the page.
  gtk_widget_grab_focus(GTK_WIDGET(view));

  GdkDisplay* display = gdk_window_get_display(window);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // The hardware keycode and group are taken from the first keymap entry for the keyval, or 0 when
  // the keymap has none.
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // The window gets its own reference because gdk_event_free drops the event's reference to it.
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = state;
    event->key.keyval = keyval;
    event->key.hardware_keycode = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    event->key.group = count > 0 ? static_cast<guint8>(keys[0].group) : 0;
    if (keyboard) gdk_event_set_device(event, keyboard);
    // As the main loop would hand it on, now, so the answer comes after it.
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
  // The keymap entries were allocated by GDK and are freed once both events are sent.
  g_free(keys);
  reply.resolve("null");
}

}  // namespace forge::platform
