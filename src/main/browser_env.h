// The web view's extra arguments in the environment: set only when the variable is not defined at
// all; an inherited value, the empty text included, is kept as it is.
#pragma once
#include <expected>
#include <string>

#include "json/result.h"

// The platform's error text when setting the variable fails.
[[nodiscard]] Status prepare_browser_env();
