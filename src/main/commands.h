// Command bodies, one function per command, named cmd_<command>. Each decodes its arguments,
// locks Db when it needs the database, runs and writes its reply.
#pragma once
#include "main/dispatch.h"

[[nodiscard]] CmdResult cmd_app_info(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_device_no(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_checkout(App& app, const Args& a);

// Printing: printer settings, ports, test page, cash drawer, receipts.
[[nodiscard]] CmdResult cmd_get_printer(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_set_printer(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_list_ports(App& app, const Args& a);
// The last three answer from the printing worker.
void cmd_print_test(App& app, const Args& a, ReplyFn reply);
void cmd_open_drawer(App& app, const Args& a, ReplyFn reply);
void cmd_print_receipt(App& app, const Args& a, ReplyFn reply);

// Local store: lookups, day figures, downloads and upload bookkeeping.
[[nodiscard]] CmdResult cmd_list_orders(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_search_goods(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_find_member(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_list_stock(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_list_members(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_day_stat(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_sync_goods(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_sync_members(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_purge_demo_goods(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_mark_synced(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_mark_sync_time(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_set_store(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_sync_state(App& app, const Args& a);

// Window and shell: quit, show, minimise, maximise, hide, zoom, web data, close action, folders.
[[nodiscard]] CmdResult cmd_quit_app(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_show_window(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_win_min(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_win_toggle_max(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_win_hide(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_set_zoom(App& app, const Args& a);
void cmd_clear_web_data(App& app, const Args& a, ReplyFn reply);
[[nodiscard]] CmdResult cmd_get_close_action(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_set_close_action(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_open_data_dir(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_open_backup_dir(App& app, const Args& a);

// Start at login (cmd_autostart.cpp).
[[nodiscard]] CmdResult cmd_is_autostart(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_set_autostart(App& app, const Args& a);

// Accounts and backups (cmd_account.cpp, cmd_backup.cpp).
[[nodiscard]] CmdResult cmd_account_info(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_switch_account(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_backup_db(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_list_backups(App& app, const Args& a);
[[nodiscard]] CmdResult cmd_restore_backup(App& app, const Args& a);

// Updates (cmd_update.cpp): tasks on the worker runtime, answered through the event loop.
void cmd_check_update(App& app, const Args& a, ReplyFn reply);
void cmd_install_update(App& app, const Args& a, ReplyFn reply);
