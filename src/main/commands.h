// Command bodies, one function per command, named cmd_<command>. Each decodes its arguments,
// locks Db when it needs the database, runs and writes its reply.
#pragma once
#include "main/dispatch.h"

CmdResult cmd_app_info(App& app, const Args& a);
CmdResult cmd_device_no(App& app, const Args& a);
CmdResult cmd_checkout(App& app, const Args& a);

// Accounts and backups (cmd_account.cpp, cmd_backup.cpp).
CmdResult cmd_account_info(App& app, const Args& a);
CmdResult cmd_switch_account(App& app, const Args& a);
CmdResult cmd_backup_db(App& app, const Args& a);
CmdResult cmd_list_backups(App& app, const Args& a);
CmdResult cmd_restore_backup(App& app, const Args& a);
