// The web view: the app origin served on its custom scheme, the command bridge for the app's own
// top page, native events, and the policy on where pages and frames may go.
#include <algorithm>
#include <memory>

#include "platform/linux/bridge_js.h"
#include "platform/linux/shell_impl.h"
#include "platform/origin.h"
#include "platform/permission.h"

namespace {

// The isolated script world: the bridge script runs in it and the message handler is registered
// only for it, so main-world scripts cannot post to the handler.
constexpr const char* kWorld = "tillvane-bridge";
// On the view: the origins other than the app's that a frame was sent to since the top page
// loaded (a permission request does not say whose it is).
constexpr const char* kFramed = "tillvane-framed-origins";

// The list that make_view attaches to its view; the cast assumes that data is present, so it holds
// only for views made there.
std::vector<std::string>& framed_origins(WebKitWebView* v) {
  return *static_cast<std::vector<std::string>*>(g_object_get_data(G_OBJECT(v), kFramed));
}

// The web administration site: the first of the frame origins.
std::string_view admin_origin(const ShellConfig& cfg) {
  // Empty when no frame origin is configured.
  return cfg.frame_origins.empty() ? std::string_view() : std::string_view(cfg.frame_origins[0]);
}

// Only clipboard and geolocation requests map to kinds of their own; every other request type is
// Other and goes to permission_granted as such.
PermissionKind kind_of(WebKitPermissionRequest* r) {
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(r)) return PermissionKind::ClipboardRead;
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(r)) return PermissionKind::Geolocation;
  return PermissionKind::Other;
}

// Replaces every "@API@" and then every "@DRAG@"; the search resumes after the inserted text, so a
// replacement that contains the placeholder is not expanded again. E.g. an API name of "app" turns
// "'@API@:call'" into "'app:call'".
std::string fill(std::string text, const std::string& api, const std::string& drag) {
  for (auto [from, to] : {std::pair<std::string, std::string>{"@API@", api}, {"@DRAG@", drag}})
    for (size_t i = text.find(from); i != std::string::npos; i = text.find(from, i + to.size()))
      text.replace(i, from.size(), to);
  return text;
}

// Element i of a JS array as text; a missing or non-string element gives empty text, so a
// malformed message fails the origin check in on_message.
std::string take_string(JSCValue* arr, unsigned i) {
  JSCValue* v = jsc_value_object_get_property_at_index(arr, i);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
  }
  if (v) g_object_unref(v);
  return out;
}

}  // namespace

// True only while the view's current URI is on the app origin; false with no view or before the
// first load.
bool GtkShell::Impl::app_page() const {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri && has_origin(uri, cfg.app_origin);
}

// A null URI counts as empty and matches nothing; about:blank and about:srcdoc are allowed so
// empty and srcdoc frames can load.
bool GtkShell::Impl::frame_may_show(const char* uri) const {
  std::string_view u = uri ? uri : "";
  if (u == "about:blank" || u == "about:srcdoc" || has_origin(u, cfg.app_origin)) return true;
  for (const std::string& o : cfg.frame_origins)
    if (has_origin(u, o)) return true;
  return false;
}

Status GtkShell::Impl::set_zoom(double factor) {
  webkit_web_view_set_zoom_level(view, factor);
  return {};
}

void GtkShell::Impl::clear_web_data(std::function<void(Status)> done) {
  // The callback lives on the heap across the async call; the completion adopts it into a
  // unique_ptr, so it is freed on success and on failure alike.
  auto* cb = new std::function<void(Status)>(std::move(done));
  // A time of 0 clears data of every age, and the types cover all of it.
  webkit_website_data_manager_clear(
      data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        std::unique_ptr<std::function<void(Status)>> fn(
            static_cast<std::function<void(Status)>*>(p));
        GError* err = nullptr;
        if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(src), res, &err)) {
          (*fn)({});
        } else {
          std::string msg = err ? err->message : "clearing web data failed";
          g_clear_error(&err);
          (*fn)(std::unexpected(msg));
        }
      },
      cb);
}

// The bridge's one message handler: a call, a drag-region press, or its double press.
gboolean GtkShell::Impl::on_message(JSCValue* msg, WebKitScriptMessageReply* reply) {
  // Replies are built as values of the context the message came from.
  JSCContext* ctx = jsc_value_get_context(msg);
  std::string kind, cmd, args, origin;
  if (jsc_value_is_array(msg)) {
    kind = take_string(msg, 0);
    cmd = take_string(msg, 1);
    args = take_string(msg, 2);
    origin = take_string(msg, 3);
  }
  // Only the top page of the app's own origin gets the script that sends these; check anyway.
  if (origin != cfg.app_origin || !app_page()) {
    webkit_script_message_reply_return_error_message(reply, "forbidden");
    return TRUE;
  }
  if (kind == "invoke") {
    // The reply and its context are referenced so the answer can go out after on_message returns;
    // the callback releases both once it has answered.
    webkit_script_message_reply_ref(reply);
    g_object_ref(ctx);
    h.invoke(cmd, args, [reply, ctx](bool ok, std::string text) {
      if (ok) {
        // The success text is JSON passed as a JS string; the page script parses it into the
        // promise's value.
        JSCValue* v = jsc_value_new_string(ctx, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
    return TRUE;
  }
  // A press records where the pointer is; the later "drag" starts the window move from that spot.
  if (kind == "press")
    pointer_at(&press_x, &press_y);
  else if (kind == "drag")
    start_move();
  else if (kind == "toggle-max")
    toggle_max();
  // Every other kind, unknown ones included, still gets a null reply so the page's promise
  // settles.
  JSCValue* v = jsc_value_new_null(ctx);
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
  return TRUE;
}

gboolean GtkShell::Impl::on_policy(WebKitPolicyDecision* d, WebKitPolicyDecisionType type) {
  // New windows are never opened; a link or script that asks for one is dropped.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  // Decision types other than navigation, such as responses, keep WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* a =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  WebKitURIRequest* r = webkit_navigation_action_get_request(a);
  const char* uri = webkit_uri_request_get_uri(r);
  // An allowed navigation records its origin once if it is not the app's, e.g. two loads of the
  // administration site list it once; the request proceeds with WebKit's default.
  if (frame_may_show(uri)) {
    std::string o = uri_origin(uri ? uri : "");
    std::vector<std::string>& framed = framed_origins(view);
    if (!o.empty() && !has_origin(o + "/", cfg.app_origin) &&
        std::find(framed.begin(), framed.end(), o) == framed.end())
      framed.push_back(o);
    return FALSE;
  }
  // A navigation to any other origin, top page or frame, is refused.
  webkit_policy_decision_ignore(d);
  return TRUE;
}

// The top page stays on the app origin; frame origins are for frames only. The policy check
// cannot tell a frame's navigation from the top page's, so a top page of a frame origin is
// replaced as soon as it commits (it never gets the bridge: the scripts and the native side
// both check the origin).
void GtkShell::Impl::on_load(WebKitLoadEvent ev) {
  // Acts only on commit, when the view's URI has become the new page's.
  if (ev != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::string_view u = uri ? uri : "";
  if (has_origin(u, cfg.app_origin)) framed_origins(view).clear();  // a new top page, new frames
  // Empty and about:blank pages are left as they are.
  if (u.empty() || u == "about:blank" || has_origin(u, cfg.app_origin)) return;
  // Any other top page, such as one of a frame origin, is stopped and replaced by the start page.
  webkit_web_view_stop_loading(view);
  webkit_web_view_load_uri(view, cfg.start_url.c_str());
}

// The request's path goes to the handler: e.g. "<scheme>://host/css/app.css?v" becomes
// "/css/app.css?v", and a URI with no slash after the host becomes "/".
void GtkShell::Impl::serve(WebKitURISchemeRequest* req) {
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  std::optional<Served> s;
  if (uri && has_origin(uri, cfg.app_origin)) {
    std::string_view u = uri;
    size_t start = u.find('/', u.find("://") + 3);
    s = h.serve(start == std::string_view::npos ? "/" : u.substr(start));
  }
  // A URI off the app origin, or one the handler does not serve, finishes with a not-found error.
  if (!s) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(req, err);
    g_error_free(err);
    return;
  }
  gsize n = s->bytes.size();
  // A copy, because the Served value ends with this call; the stream frees the copy with g_free
  // when it is done.
  gpointer copy = g_memdup2(s->bytes.data(), n);
  GInputStream* in = g_memory_input_stream_new_from_data(copy, static_cast<gssize>(n), g_free);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(in, static_cast<gint64>(n));
  webkit_uri_scheme_response_set_content_type(resp, s->media_type.c_str());
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(in);
}

WebKitWebView* GtkShell::Impl::make_view() {
  // Persistent storage under web_data_dir with its cache in a subfolder, otherwise ephemeral;
  // `data` stays in Impl for clear_web_data and is released by the shell's destructor.
  if (!cfg.web_data_dir.empty())
    data = webkit_website_data_manager_new("base-data-directory", cfg.web_data_dir.c_str(),
                                           "base-cache-directory",
                                           (cfg.web_data_dir + "/cache").c_str(), nullptr);
  else
    data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  // Marking the scheme secure and CORS-enabled lets the app origin count as a secure context and
  // use fetch like an https origin.
  webkit_security_manager_register_uri_scheme_as_secure(sm, cfg.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, cfg.scheme.c_str());
  webkit_web_context_register_uri_scheme(
      ctx, cfg.scheme.c_str(),
      [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Impl*>(self)->serve(r); }, this,
      nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, cfg.api_name.c_str(),
                                                                         kWorld);
  std::string signal = "script-message-with-reply-received::" + cfg.api_name;
  g_signal_connect(ucm, signal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* v,
                                  WebKitScriptMessageReply* r, gpointer self) -> gboolean {
                     return static_cast<Impl*>(self)->on_message(v, r);
                   }),
                   this);
  // Both scripts go only into the top frame, and only when its URL is on the app origin.
  std::string allow = cfg.app_origin + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  std::string page_js = fill(kPageApiJs, cfg.api_name, cfg.drag_attr);
  std::string bridge_js = fill(kBridgeJs, cfg.api_name, cfg.drag_attr);
  WebKitUserScript* page =
      webkit_user_script_new(page_js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      bridge_js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, allow_list, nullptr);
  webkit_user_content_manager_add_script(ucm, bridge);
  webkit_user_content_manager_add_script(ucm, page);
  // The manager keeps the scripts, so the local references are dropped.
  webkit_user_script_unref(bridge);
  webkit_user_script_unref(page);

  WebKitSettings* st = webkit_settings_new();
  if (cfg.no_gpu)
    webkit_settings_set_hardware_acceleration_policy(st, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The view takes its own references to the context, the content manager and the settings, so the
  // local ones are released below.
  auto* v = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                         "user-content-manager", ucm, "settings", st, nullptr));
  g_object_unref(st);
  g_object_unref(ucm);
  g_object_unref(ctx);

  g_signal_connect(v, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d,
                                  WebKitPolicyDecisionType t, gpointer self) -> gboolean {
                     return static_cast<Impl*>(self)->on_policy(d, t);
                   }),
                   this);
  g_signal_connect(v, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
                     static_cast<Impl*>(self)->on_load(ev);
                   }),
                   this);
  // The framed-origins list is owned by the view and deleted with it.
  g_object_set_data_full(G_OBJECT(v), kFramed, new std::vector<std::string>(),
                         [](gpointer p) { delete static_cast<std::vector<std::string>*>(p); });
  // The site's frames get the clipboard and the location; every other request, and every other
  // origin's, is denied (nothing is left to a request type's own default).
  g_signal_connect(
      v, "permission-request",
      G_CALLBACK(+[](WebKitWebView* wv, WebKitPermissionRequest* r, gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        // The request does not name its origin, so the origins framed since the top page loaded
        // stand for it.
        std::string who = requesting_origin(framed_origins(wv));
        // Allowed only while the top page is the app's and permission_granted agrees for that kind
        // and origin; anything else is denied, and TRUE stops WebKit's own handling.
        if (impl->app_page() && permission_granted(kind_of(r), who, admin_origin(impl->cfg)))
          webkit_permission_request_allow(r);
        else
          webkit_permission_request_deny(r);
        return TRUE;
      }),
      this);
  // A state query names the top page's origin, which is ours; it is decided as a request is.
  g_signal_connect(
      v, "query-permission-state",
      G_CALLBACK(+[](WebKitWebView* wv, WebKitPermissionStateQuery* q, gpointer self) -> gboolean {
        auto* impl = static_cast<Impl*>(self);
        std::string who = requesting_origin(framed_origins(wv));
        // The query gives a permission by name; permission_kind maps it to the same kinds a
        // request uses.
        PermissionKind kind = permission_kind(webkit_permission_state_query_get_name(q));
        bool ok = impl->app_page() && permission_granted(kind, who, admin_origin(impl->cfg));
        webkit_permission_state_query_finish(
            q, ok ? WEBKIT_PERMISSION_STATE_GRANTED : WEBKIT_PERMISSION_STATE_DENIED);
        return TRUE;
      }),
      this);
  return v;
}

void GtkShell::Impl::emit(std::string_view event, std::string_view payload_json) {
  // Events go only to the app's own top page; otherwise they are dropped.
  if (!app_page()) return;
  // E.g. event "x" with payload {"a":1} gives {"event":"x","payload":{"a":1}}.
  std::string detail = "{\"event\":";
  // Event names are fixed words of ours; the payload is JSON text already.
  detail += "\"" + std::string(event) + "\",\"payload\":" + std::string(payload_json) + "}";
  GVariantDict d;
  g_variant_dict_init(&d, nullptr);
  g_variant_dict_insert(&d, "d", "s", detail.c_str());
  std::string body = fill(kEmitJs, cfg.api_name, cfg.drag_attr);
  // Runs kEmitJs in the isolated world with `d` bound to the text; the DOM event it dispatches is
  // shared by both worlds, so the page script's listener hands it on. No result is awaited.
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, g_variant_dict_end(&d),
                                                 kWorld, nullptr, nullptr, nullptr, nullptr);
}
