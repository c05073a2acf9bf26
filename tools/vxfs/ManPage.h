// `vxfs --man`: the manual page, made from the same texts as --help.
#pragma once

#include "Command.h"

namespace vxfs {

/// What `vxfs NAME --help` prints.
void printHelpText(const Command& command, std::ostream& out);

/// Writes the manual page vxfs(1) in the man(7) format.
void writeManPage(std::ostream& out, const char* version, const char* notes);

} // namespace vxfs
