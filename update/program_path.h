// The program's own file, as it was named when the process started.
//
// /proc/self/exe follows the running file: once an update has moved it
// aside, the link names "OldExecutable.bak". The update check must read
// the version of, and replace, the file at the program's path, so the path
// is taken once, before anything can move the file.
#pragma once

#include <string>

namespace mosswick {

// Empty when the link could not be read.
const std::string& ProgramPath();

}  // namespace mosswick
