// check_update and install_update: each runs as a task on the worker runtime; its events and its
// reply go back through the event loop, events first.
#include "json/json_write.h"
#include "main/commands.h"
#include "platform/platform.h"

namespace {

// Posts the event to the loop and checks the platform only when it runs there. Without a platform,
// on_loop runs at once, finds no platform and drops the event.
void emit(App& app, std::string event, std::string payload) {
  on_loop(app, [&app, event = std::move(event), payload = std::move(payload)] {
    if (app.platform) app.platform->emit(event, payload);
  });
}

// With no offer, version repeats current and notes and date are empty. E.g. available false, with
// current and version both equal to s.version.
std::string upd_info(bool available, const std::string& current, const UpdateOffer* offer) {
  std::string out;
  ObjWriter o(out);
  write_bool(o.key("available"), available);
  write_str(o.key("current"), current);
  write_str(o.key("version"), offer ? offer->version : current);
  write_str(o.key("notes"), offer ? offer->notes.value_or("") : "");
  write_str(o.key("date"), offer ? offer->date.value_or("") : "");
  o.close();
  return out;
}

[[nodiscard]] CmdResult check_update_task(const UpdateSettings& s, const std::atomic<bool>& stop) {
  auto u = make_updater(s);
  if (!u) return std::unexpected("更新模块不可用：" + u.error());
  // offer holds an optional offer: an error means the check failed, and an empty value means there
  // is no newer version.
  auto offer = check_for_update(*u, stop);
  if (!offer) return std::unexpected(offer.error());
  return upd_info(offer->has_value(), s.version, offer->has_value() ? &**offer : nullptr);
}

[[nodiscard]] CmdResult install_update_task(App& app, const UpdateSettings& s,
                                            const std::atomic<bool>& stop, std::string* installed) {
  auto u = make_updater(s);
  if (!u) return std::unexpected("更新模块不可用：" + u.error());
  auto offer = check_for_update(*u, stop);
  if (!offer) return std::unexpected("检查更新失败：" + offer.error());
  // Unlike check_update, having no newer version is an error here, since there is nothing to
  // install.
  if (!*offer) return std::unexpected(std::string("已经是最新版本"));
  DownloadHooks hooks;
  // Called for each downloaded chunk; total is written as null in the progress payload when the
  // size is unknown.
  hooks.piece = [&app](size_t chunk, std::optional<uint64_t> total) {
    std::string p;
    ObjWriter o(p);
    write_u64(o.key("chunk"), chunk);
    if (total)
      write_u64(o.key("total"), *total);
    else
      write_null(o.key("total"));
    o.close();
    emit(app, "upd-progress", std::move(p));
  };
  hooks.done = [&app] {
    std::string p;
    write_str(p, "下载完成，正在安装…程序会自动重启");
    emit(app, "upd-status", std::move(p));
  };
  const UpdateOffer& o = **offer;
  // Download, verify and install run in that order, and each failure gets the same prefix.
  // installed is set only after all three succeed.
  auto package = download_update(*u, o, hooks, stop);
  if (!package) return std::unexpected("下载或安装失败：" + package.error());
  if (auto v = verify_update(*u, o, *package); !v)
    return std::unexpected("下载或安装失败：" + v.error());
  auto path = install_package(*u, *package);
  if (!path) return std::unexpected("下载或安装失败：" + path.error());
  *installed = *path;
  return reply_null();
}

}  // namespace

void cmd_check_update(App& app, const Args&, ReplyFn reply) {
  // The settings are copied into the task, so a later change to app.update does not affect a check
  // that is already running.
  app.tasks.spawn([&app, s = app.update, reply](const std::atomic<bool>& stop) {
    CmdResult r = check_update_task(s, stop);
    on_loop(app, [reply, r] { reply(r); });
  });
}

void cmd_install_update(App& app, const Args&, ReplyFn reply) {
  // exchange sets the flag and returns its old value, so a second install while one is running is
  // refused at once. The flag is cleared on the loop just before the reply.
  if (app.installing.exchange(true)) {
    reply(std::unexpected(std::string("下载或安装失败：已有更新正在进行")));
    return;
  }
  app.tasks.spawn([&app, s = app.update, reply](const std::atomic<bool>& stop) {
    std::string installed;
    CmdResult r = install_update_task(app, s, stop, &installed);
    on_loop(app, [&app, reply, r, installed] {
      app.installing = false;
      reply(r);
      // The new program takes over; this one ends once the loop has wound down.
      if (!installed.empty() && app.platform) app.platform->restart(installed);
    });
  });
}
