#include "main/dispatch.h"

#include <exception>

#include "main/commands.h"

namespace {

struct Command {
  const char* name;
  CmdResult (*run)(App&, const Args&);
  // Commands that answer later (tasks, web data clearing) take the reply instead.
  void (*run_async)(App&, const Args&, ReplyFn) = nullptr;
};

// Compared in this order. A row without a body is not claimed yet: callers get "not found".
const Command kCommands[] = {
    {"app_info", cmd_app_info},
    {"device_no", cmd_device_no},
    {"clear_web_data", nullptr},
    {"sync_goods", nullptr},
    {"sync_members", nullptr},
    {"checkout", cmd_checkout},
    {"list_orders", nullptr},
    {"day_stat", nullptr},
    {"search_goods", nullptr},
    {"find_member", nullptr},
    {"list_stock", nullptr},
    {"list_members", nullptr},
    {"sync_state", nullptr},
    {"set_store", nullptr},
    {"mark_sync_time", nullptr},
    {"purge_demo_goods", nullptr},
    {"mark_synced", nullptr},
    {"get_printer", nullptr},
    {"set_printer", nullptr},
    {"list_ports", nullptr},
    {"print_test", nullptr},
    {"open_drawer", nullptr},
    {"print_receipt", nullptr},
    {"quit_app", nullptr},
    {"show_window", nullptr},
    {"win_min", nullptr},
    {"win_toggle_max", nullptr},
    {"win_hide", nullptr},
    {"is_autostart", nullptr},
    {"set_autostart", nullptr},
    {"account_info", cmd_account_info},
    {"switch_account", cmd_switch_account},
    {"backup_db", cmd_backup_db},
    {"list_backups", cmd_list_backups},
    {"restore_backup", cmd_restore_backup},
    {"open_data_dir", nullptr},
    {"open_backup_dir", nullptr},
    {"set_close_action", nullptr},
    {"get_close_action", nullptr},
    {"set_zoom", nullptr},
    {"check_update", nullptr},
    {"install_update", nullptr},
};
static_assert(std::size(kCommands) == 42);

template <class T>
std::expected<T, std::string> typed(const Args& a, std::string_view key,
                                    std::expected<T, ReadErr> (*read)(const JVal&)) {
  auto raw = a.present(key);
  if (!raw) return std::unexpected(raw.error());
  auto r = read(**raw);
  if (!r) return std::unexpected(a.wrap(key, r.error()));
  return std::move(*r);
}

}  // namespace

std::string Args::wrap(std::string_view key, std::string_view cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
         "`: " + std::string(cause);
}

std::expected<const JVal*, std::string> Args::present(std::string_view key) const {
  const JVal* x = v.kind == JVal::Kind::Obj ? v.find(key) : nullptr;
  if (!x)
    return std::unexpected(
        wrap(key, "command " + std::string(cmd) + " missing required key " + std::string(key)));
  return x;
}

std::expected<std::string, std::string> Args::str(std::string_view key) const {
  return typed<std::string>(*this, key, read_string);
}

std::expected<std::optional<std::string>, std::string> Args::opt_str(std::string_view key) const {
  const JVal* x = v.kind == JVal::Kind::Obj ? v.find(key) : nullptr;
  if (!x) return std::optional<std::string>{};
  auto r = read_opt_string(*x);
  if (!r) return std::unexpected(wrap(key, r.error()));
  return *r;
}

std::expected<int64_t, std::string> Args::i64(std::string_view key) const {
  return typed<int64_t>(*this, key, read_i64);
}
std::expected<double, std::string> Args::f64(std::string_view key) const {
  return typed<double>(*this, key, read_f64);
}
std::expected<bool, std::string> Args::boolean(std::string_view key) const {
  return typed<bool>(*this, key, read_bool);
}

bool dispatch_invoke(App& app, std::string_view name, const JVal& args, ReplyFn reply) {
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    if (!c.run && !c.run_async) return false;
    Args a{name, args};
    try {
      if (c.run_async) {
        c.run_async(app, a, std::move(reply));
        return true;
      }
      CmdResult r = c.run(app, a);
      reply(std::move(r));
    } catch (const std::exception& e) {
      // A fault of ours: the page gets a text, never a crash; a lock held meanwhile is poisoned.
      reply(std::unexpected(std::string("internal error: ") + e.what()));
    }
    return true;
  }
  return false;
}

void invoke_command(App& app, std::string_view name, std::string_view args_json, ReplyFn reply) {
  auto tree =
      parse_json(args_json.empty() ? std::string_view("{}") : args_json, KeyOrder::SortedLastWins);
  if (!tree) {
    reply(std::unexpected("invalid args for command `" + std::string(name) + "`: " + tree.error()));
    return;
  }
  // The reply may be called later; keep our own copy of what the closure needs.
  auto shared = std::make_shared<ReplyFn>(std::move(reply));
  if (!dispatch_invoke(app, name, *tree, [shared](CmdResult r) { (*shared)(std::move(r)); }))
    (*shared)(std::unexpected("Command " + std::string(name) + " not found"));
}
