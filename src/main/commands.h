// Command bodies, one function per command, named cmd_<command>. Each decodes its arguments,
// locks Db when it needs the database, runs and writes its reply.
#pragma once
#include "main/dispatch.h"

CmdResult cmd_app_info(App& app, const Args& a);
CmdResult cmd_device_no(App& app, const Args& a);
CmdResult cmd_checkout(App& app, const Args& a);
