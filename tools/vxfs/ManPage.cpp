/*
 * Writes the manual page as roff source: a fixed frame of sections around the caller's notes and
 * the help text of each registered command. Those texts are escaped and set without filling, so
 * they keep their own line breaks, while the frame is written directly and carries its escapes by
 * hand.
 */
#include "ManPage.h"

#include <sstream>

namespace vxfs {
namespace {

/// Plain text for roff: "\" written as "\e", "-" as "\-", and a line that starts with "." or
/// "'" guarded by "\&".
std::string roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        // At the start of a line these two characters would make roff read the text as a request.
        // For example, ".a-b" becomes "\&.a\-b".
        if (lineStart && (c == '.' || c == '\''))
            out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

/// Text kept in its lines and spacing.
void preformatted(std::ostream& out, const std::string& text) {
    // The added line end makes sure that .fi starts a line of its own; after unfinished text it
    // would be printed as text and filling would stay off.
    out << ".nf\n" << roff(text) << (text.empty() || text.back() == '\n' ? "" : "\n") << ".fi\n";
}

} // namespace

void writeManPage(std::ostream& out, const char* version, const char* notes) {
    out << ".TH VXFS 1 \"\" \"vxfs " << version << "\" \"User Commands\"\n"
        << ".SH NAME\nvxfs \\- paths and the file system from the command line\n"
        << ".SH SYNOPSIS\n.B vxfs\n.I COMMAND\n[\\fIOPTION\\fR...] [\\fIARG\\fR...]\n.br\n"
        << ".B vxfs\n.I COMMAND\n.B \\-\\-help\n.br\n.B vxfs \\-\\-version\n.br\n"
        << ".B vxfs \\-\\-completion\n.BR bash | zsh\n"
        << ".SH DESCRIPTION\n";
    preformatted(out, notes);
    out << ".SH COMMANDS\n";
    for (const Command& command : commands()) {
        out << ".SS " << command.name << "\n";
        std::ostringstream help;
        printHelpText(command, help);
        preformatted(out, help.str());
    }
    out << ".SH SHELL COMPLETION\n"
        << "\\fBvxfs \\-\\-completion bash\\fR and \\fBvxfs \\-\\-completion zsh\\fR print "
           "completion\n"
        << "scripts for every command and option. The Debian package installs the bash one as\n"
        << "/usr/share/bash\\-completion/completions/vxfs; for zsh, save the script as _vxfs in a\n"
        << "folder of $fpath.\n";
    out << ".SH EXIT STATUS\n0 when every operand succeeded, 1 when any failed, 2 for bad usage.\n";
}

} // namespace vxfs
