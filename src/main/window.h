// The main window: finding it, bringing it forward, the close request and a second launch.
#pragma once
#include <string_view>

#include "main/app.h"

struct MainWindow;

// The window labelled "main", or null when the shell has none.
MainWindow* main_window(App& app);

// Show, unminimize, focus; each step's failure is dropped and the next still runs.
void show_main_window(App& app);

enum class WindowEvent { CloseRequested, Other };

// True when the event may go ahead. A close request goes ahead only when kv `close_action` is
// exactly "quit"; otherwise (absent, another value, no database, poisoned lock) the window hides.
bool handle_window_event(App& app, WindowEvent ev);

// The running instance's answer to a second launch: unminimize, show, focus (failures dropped).
void handle_second_instance(App& app);

// The stored value for a requested close action: "quit" only for exactly "quit".
const char* close_action_value(std::string_view mode);

// The zoom factor applied for a requested scale: held within [0.8, 1.6].
double zoom_factor(double scale);
