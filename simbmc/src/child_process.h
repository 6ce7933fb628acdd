// Runs a helper program directly (fork/exec, no shell) and waits for it.
#pragma once

#include <string>
#include <vector>

namespace simbmc {

/// Runs asArgv (found on PATH) with extra "NAME=value" environment entries,
/// standard input from /dev/null and its output on our standard error; the
/// exit status, or -1 when it could not run or was killed.
int RunProgram(const std::vector<std::string>& asArgv,
               const std::vector<std::string>& asExtraEnv = {});

}  // namespace simbmc
