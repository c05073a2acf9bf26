// Shell completion scripts for vxfs, written from the commands' own option lists.
#pragma once

#include <ostream>
#include <string>

namespace vxfs {

/// Writes the completion script for `shell` ("bash" or "zsh"); false for another shell.
bool writeCompletion(std::ostream& out, const std::string& shell);

} // namespace vxfs
