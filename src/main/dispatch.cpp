/*
 * Turns a page's call into one command run. invoke_command parses the argument text, and
 * dispatch_invoke finds the first table row with that name. It then either runs the row's body and
 * replies with the result, or hands the reply to an async body. The Args getters pull typed values
 * from the argument object, and their errors go through Args::wrap so each one names the key and
 * the command. on_loop carries replies and events from worker threads back to the event loop.
 */
#include "main/dispatch.h"

#include <exception>

#include "main/commands.h"
#include "platform/platform.h"

namespace {

// One table row: the command name and either a body that returns its reply or, in run_async, a
// body that takes the reply and answers later. dispatch_invoke prefers run_async when both are
// set.
struct Command {
  const char* name;
  CmdResult (*run)(App&, const Args&);
  // Commands that answer later (tasks, printing, web data clearing) take the reply instead.
  void (*run_async)(App&, const Args&, ReplyFn) = nullptr;
};

// Compared in this order. A row without a body is not claimed yet: callers get "not found".
// clang-format off
const Command kCommands[] = {
    {"app_info", cmd_app_info},
    {"device_no", cmd_device_no},
    {"clear_web_data", nullptr, cmd_clear_web_data},
    {"sync_goods", cmd_sync_goods},
    {"sync_members", cmd_sync_members},
    {"checkout", cmd_checkout},
    {"list_orders", cmd_list_orders},
    {"day_stat", cmd_day_stat},
    {"search_goods", cmd_search_goods},
    {"find_member", cmd_find_member},
    {"list_stock", cmd_list_stock},
    {"list_members", cmd_list_members},
    {"sync_state", cmd_sync_state},
    {"set_store", cmd_set_store},
    {"mark_sync_time", cmd_mark_sync_time},
    {"purge_demo_goods", cmd_purge_demo_goods},
    {"mark_synced", cmd_mark_synced},
    {"get_printer", cmd_get_printer},
    {"set_printer", cmd_set_printer},
    {"list_ports", cmd_list_ports},
    {"print_test", nullptr, cmd_print_test},
    {"open_drawer", nullptr, cmd_open_drawer},
    {"print_receipt", nullptr, cmd_print_receipt},
    {"quit_app", cmd_quit_app},
    {"show_window", cmd_show_window},
    {"win_min", cmd_win_min},
    {"win_toggle_max", cmd_win_toggle_max},
    {"win_hide", cmd_win_hide},
    {"is_autostart", cmd_is_autostart},
    {"set_autostart", cmd_set_autostart},
    {"account_info", cmd_account_info},
    {"switch_account", cmd_switch_account},
    {"backup_db", cmd_backup_db},
    {"list_backups", cmd_list_backups},
    {"restore_backup", cmd_restore_backup},
    {"open_data_dir", cmd_open_data_dir},
    {"open_backup_dir", cmd_open_backup_dir},
    {"set_close_action", cmd_set_close_action},
    {"get_close_action", cmd_get_close_action},
    {"set_zoom", cmd_set_zoom},
    {"check_update", nullptr, cmd_check_update},
    {"install_update", nullptr, cmd_install_update},
};
// clang-format on
static_assert(std::size(kCommands) == 42,
              "a command added or taken away: change the count here and in the README, and the "
              "pages' native double (tests/web/lib/defaults.mjs, the list in harness.test.mjs)");

// Shared by the scalar getters. A missing key fails through present, and a reader error is wrapped
// with the key and the command.
template <class T>
[[nodiscard]] Result<T> typed(const Args& a, std::string_view key, Result<T> (*read)(const JVal&)) {
  auto raw = a.present(key);
  if (!raw) return std::unexpected(raw.error());
  auto r = read(**raw);
  if (!r) return std::unexpected(a.wrap(key, r.error()));
  return std::move(*r);
}

}  // namespace

// E.g. key kw, command search_goods and cause C give: invalid args `kw` for command
// `search_goods`: C.
std::string Args::wrap(std::string_view key, std::string_view cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
         "`: " + std::string(cause);
}

// A non-object argument value counts as missing for every key, e.g. invalid args `kw` for command
// `search_goods`: command search_goods missing required key kw.
Result<const JVal*> Args::present(std::string_view key) const {
  const JVal* x = v.kind == JVal::Kind::Obj ? v.find(key) : nullptr;
  if (!x)
    return std::unexpected(
        wrap(key, "command " + std::string(cmd) + " missing required key " + std::string(key)));
  return x;
}

Result<std::string> Args::str(std::string_view key) const {
  return typed<std::string>(*this, key, read_string);
}

// Unlike the other getters, an absent key or a non-object argument value yields an empty optional
// instead of an error.
Result<std::optional<std::string>> Args::opt_str(std::string_view key) const {
  const JVal* x = v.kind == JVal::Kind::Obj ? v.find(key) : nullptr;
  if (!x) return std::optional<std::string>{};
  auto r = read_opt_string(*x);
  if (!r) return std::unexpected(wrap(key, r.error()));
  return *r;
}

Result<int64_t> Args::i64(std::string_view key) const {
  return typed<int64_t>(*this, key, read_i64);
}
Result<double> Args::f64(std::string_view key) const {
  return typed<double>(*this, key, read_f64);
}
Result<bool> Args::boolean(std::string_view key) const {
  return typed<bool>(*this, key, read_bool);
}

bool dispatch_invoke(App& app, std::string_view name, const JVal& args, ReplyFn reply) {
  // Linear scan in table order; the first row whose name matches decides the outcome.
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    // A matching row with no body reports false, which invoke_command turns into not found.
    if (!c.run && !c.run_async) return false;
    Args a{name, args};
    try {
      if (c.run_async) {
        // From here the async body owns the reply and must answer it itself.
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

void on_loop(App& app, std::function<void()> fn) {
  if (app.platform)
    app.platform->post(std::move(fn));
  else
    fn();
}

void invoke_command(App& app, std::string_view name, std::string_view args_json, ReplyFn reply) {
  // Empty argument text is parsed as an empty object, so commands that take no arguments accept
  // it.
  auto tree =
      parse_json(args_json.empty() ? std::string_view("{}") : args_json, KeyOrder::SortedLastWins);
  // A parse failure replies with an error before any lookup, even when the name is unknown.
  if (!tree) {
    reply(std::unexpected("invalid args for command `" + std::string(name) + "`: " + tree.error()));
    return;
  }
  // The reply may be called later; keep our own copy of what the closure needs.
  auto shared = std::make_shared<ReplyFn>(std::move(reply));
  // The shared pointer lets both the dispatched closure and the not-found path reach one ReplyFn,
  // since dispatch_invoke takes its reply by value.
  if (!dispatch_invoke(app, name, tree->root(), [shared](CmdResult r) { (*shared)(std::move(r)); }))
    (*shared)(std::unexpected("Command " + std::string(name) + " not found"));
}
