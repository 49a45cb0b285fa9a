/*
 * Puts the web view's extra arguments in the environment unless the variable already exists; the
 * overwrite flag is 0.
 */
#include "main/browser_env.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "main/app_config.h"

Status prepare_browser_env() {
  std::string name(app_config::kBrowserArgsEnv);
  if (std::getenv(name.c_str())) return {};
  if (setenv(name.c_str(), std::string(app_config::kBrowserArgsEnvValue).c_str(), 0) != 0)
    return std::unexpected(std::string(std::strerror(errno)));
  return {};
}
