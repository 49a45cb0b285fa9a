// Command bodies, one function per command, named cmd_<command>. Each decodes its arguments,
// locks Db when it needs the database, runs and writes its reply.
#pragma once
#include "main/dispatch.h"

CmdResult cmd_app_info(App& app, const Args& a);
CmdResult cmd_device_no(App& app, const Args& a);
CmdResult cmd_checkout(App& app, const Args& a);

// Printing: printer settings, ports, test page, cash drawer, receipts.
CmdResult cmd_get_printer(App& app, const Args& a);
CmdResult cmd_set_printer(App& app, const Args& a);
CmdResult cmd_list_ports(App& app, const Args& a);
CmdResult cmd_print_test(App& app, const Args& a);
CmdResult cmd_open_drawer(App& app, const Args& a);
