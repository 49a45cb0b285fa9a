// The application: single instance by its identifier, the event loop, and the platform
// operations that are not the window's.
#include <glib-unix.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/shell_impl.h"

namespace {

// The system's own text for a failed start: GLib wraps it in a sentence of its own, but its
// error code names the errno.
std::string spawn_error_text(const GError* err) {
  if (!err) return "cannot start the file manager";
  static constexpr std::pair<int, int> kErrno[] = {
      {G_SPAWN_ERROR_ACCES, EACCES},
      {G_SPAWN_ERROR_PERM, EPERM},
      {G_SPAWN_ERROR_TOO_BIG, E2BIG},
      {G_SPAWN_ERROR_NOEXEC, ENOEXEC},
      {G_SPAWN_ERROR_NAMETOOLONG, ENAMETOOLONG},
      {G_SPAWN_ERROR_NOENT, ENOENT},
      {G_SPAWN_ERROR_NOMEM, ENOMEM},
      {G_SPAWN_ERROR_NOTDIR, ENOTDIR},
      {G_SPAWN_ERROR_LOOP, ELOOP},
      {G_SPAWN_ERROR_TXTBUSY, ETXTBSY},
      {G_SPAWN_ERROR_IO, EIO},
      {G_SPAWN_ERROR_NFILE, ENFILE},
      {G_SPAWN_ERROR_MFILE, EMFILE},
      {G_SPAWN_ERROR_INVAL, EINVAL},
      {G_SPAWN_ERROR_ISDIR, EISDIR},
      {G_SPAWN_ERROR_LIBBAD, ELIBBAD},
  };
  if (err->domain == G_SPAWN_ERROR)
    for (auto [code, e] : kErrno)
      if (err->code == code) return g_strerror(e);
  return err->message;
}

// Gives up the single-instance name and waits until the bus has done so, so that the program
// started next owns it instead of handing over to this one.
void release_name(GtkApplication* app, const std::string& name) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app));
  if (!bus) return;
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (r) g_variant_unref(r);
}

}  // namespace

void GtkShell::Impl::on_activate() {
  if (started) {
    h.second_instance();
    return;
  }
  started = true;
  make_window();
  hold_view(make_view());
  h.setup();
}

GtkShell::GtkShell(ShellConfig cfg, ShellHandlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->cfg = std::move(cfg);
  impl_->h = std::move(handlers);
  if (impl_->h.tray_probe) impl_->tray.probe = &impl_->h.tray_probe;
}

GtkShell::~GtkShell() {
  if (impl_->data) g_object_unref(impl_->data);
  if (impl_->app) g_object_unref(impl_->app);
}

int GtkShell::run(std::string* error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    *error = "cannot open display";
    return 1;
  }
  // GTK took the user's locale; numbers we print or parse keep the C form.
  setlocale(LC_NUMERIC, "C");
  impl_->app = gtk_application_new(impl_->cfg.app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(impl_->app, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                     static_cast<Impl*>(self)->on_activate();
                   }),
                   impl_.get());
  GError* err = nullptr;
  if (!g_application_register(G_APPLICATION(impl_->app), nullptr, &err)) {
    *error = err ? err->message : "registration failed";
    g_clear_error(&err);
    return 1;
  }
  if (impl_->h.on_sigusr2)
    g_unix_signal_add(
        SIGUSR2,
        [](gpointer self) -> gboolean {
          static_cast<Impl*>(self)->h.on_sigusr2();
          return G_SOURCE_CONTINUE;
        },
        impl_.get());
  // The launch's own arguments never reach the running instance.
  char* argv0[] = {const_cast<char*>("tillvane"), nullptr};
  int status = g_application_run(G_APPLICATION(impl_->app), 1, argv0);
  // The web view's helper processes end with the window, not at process exit.
  if (impl_->win) gtk_widget_destroy(impl_->win);
  impl_->tray.close();
  if (!impl_->restart_exe.empty()) release_name(impl_->app, impl_->cfg.app_id);
  return status != 0 ? status : impl_->exit_code;
}

const std::string& GtkShell::restart_exe() const {
  return impl_->restart_exe;
}

void GtkShell::emit(std::string_view event, std::string_view payload_json) {
  impl_->emit(event, payload_json);
}

MainWindow* GtkShell::main_window() {
  return impl_->win ? impl_.get() : nullptr;
}

TrayPlatform* GtkShell::tray() {
  return &impl_->tray;
}

Status GtkShell::open_folder(const std::string& folder) {
  // An argument vector, no shell; without DO_NOT_REAP_CHILD GLib reaps the child itself.
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(folder.c_str()), nullptr};
  GError* err = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &err)) {
    std::string msg = spawn_error_text(err);
    g_clear_error(&err);
    return std::unexpected(msg);
  }
  return {};
}

void GtkShell::exit(int code) {
  impl_->exit_code = code;
  if (!impl_->app) {
    std::fflush(stdout);
    std::exit(code);
  }
  g_application_quit(G_APPLICATION(impl_->app));
}

void GtkShell::post(std::function<void()> fn) {
  auto* job = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void GtkShell::restart(const std::string& exe) {
  impl_->restart_exe = exe;
  exit(0);
}
