// Command bodies, one function per command, named cmd_<command>. Each decodes its arguments,
// locks Db when it needs the database, runs and writes its reply.
#pragma once
#include "main/dispatch.h"

CmdResult cmd_app_info(App& app, const Args& a);
CmdResult cmd_device_no(App& app, const Args& a);
CmdResult cmd_checkout(App& app, const Args& a);

// Local store: lookups, day figures, downloads and upload bookkeeping.
CmdResult cmd_list_orders(App& app, const Args& a);
CmdResult cmd_search_goods(App& app, const Args& a);
CmdResult cmd_find_member(App& app, const Args& a);
CmdResult cmd_list_stock(App& app, const Args& a);
CmdResult cmd_list_members(App& app, const Args& a);
CmdResult cmd_day_stat(App& app, const Args& a);
CmdResult cmd_sync_goods(App& app, const Args& a);
CmdResult cmd_sync_members(App& app, const Args& a);
CmdResult cmd_purge_demo_goods(App& app, const Args& a);
CmdResult cmd_mark_synced(App& app, const Args& a);
CmdResult cmd_mark_sync_time(App& app, const Args& a);
CmdResult cmd_set_store(App& app, const Args& a);
CmdResult cmd_sync_state(App& app, const Args& a);
