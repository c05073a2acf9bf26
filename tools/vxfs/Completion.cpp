/*
 * Writes completion scripts for bash and zsh, built from the registered Command entries, so a new
 * command or option is offered without a change here. writeCompletion() picks the shell; each
 * writer then emits a fixed opening, one case arm per command, and a fixed end that hands the
 * chosen words to the shell. Names and option words go into the scripts without escaping, so they
 * must hold no spaces or characters special to a shell.
 */
#include "Completion.h"

#include "Command.h"

namespace vxfs {
namespace {

/// Every option of `command` as the shell offers it: "-r" and "--recursive" (a value as
/// "--max-depth=" in bash, so that the value follows at once).
std::string optionWords(const Command& command, bool equalsForValues) {
    std::string words = "--help";
    for (const Option& option : command.options) {
        if (option.letter != 0)
            words += std::string(" -") + option.letter;
        if (option.name) {
            // A name written with its dash ("-name") is a word of its own, as find reads it.
            words += std::string(option.name[0] == '-' ? " " : " --") + option.name;
            // With the letter 'd', the name "max-depth" and the value "N", the words added are "-d
            // --max-depth=" for bash and "-d --max-depth" for zsh.
            if (option.value && equalsForValues && option.name[0] != '-')
                words += "=";
        }
    }
    return words;
}

std::string extraWords(const Command& command) {
    std::string words;
    for (const char* word : command.words)
        words += std::string(words.empty() ? "" : " ") + word;
    return words;
}

std::string commandNames() {
    std::string names;
    for (const Command& command : commands())
        names += std::string(names.empty() ? "" : " ") + command.name;
    return names;
}

void writeBash(std::ostream& out) {
    out << "# bash completion for vxfs (written by vxfs --completion bash)\n"
           "_vxfs() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} words=\n"
           "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
           "        COMPREPLY=($(compgen -W \""
        << commandNames()
        << " --help --version --man --completion\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    case ${COMP_WORDS[1]} in\n"
           "    --completion) COMPREPLY=($(compgen -W \"bash zsh\" -- \"$cur\")); return ;;\n";
    for (const Command& command : commands()) {
        // Options are offered after a "-", the extra words only right after the command name;
        // otherwise `words` stays empty. COMP_CWORD counts from 0, which is "vxfs" itself, so 2 is
        // the word after the command.
        out << "    " << command.name << ")\n"
            << "        if [[ $cur == -* ]]; then\n"
            << "            words=\"" << optionWords(command, true) << "\"\n";
        const std::string extra = extraWords(command);
        if (!extra.empty())
            out << "        elif [ \"$COMP_CWORD\" -eq 2 ]; then\n"
                << "            words=\"" << extra << "\"\n";
        out << "        fi ;;\n";
    }
    // An empty reply lets "-o default" fall back to file names. After a match ending in "=",
    // nospace keeps bash from adding a space, so the value can follow directly.
    out << "    esac\n"
           "    if [ -n \"$words\" ]; then\n"
           "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "        [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null\n"
           "    else\n"
           "        COMPREPLY=()\n"
           "    fi\n"
           "}\n"
           "complete -o default -o bashdefault -F _vxfs vxfs\n";
}

void writeZsh(std::ostream& out) {
    // "#compdef vxfs" has to stay the first line: compinit looks for it there to bind the file to
    // the command.
    out << "#compdef vxfs\n"
           "# zsh completion for vxfs (written by vxfs --completion zsh): put it in a folder of\n"
           "# $fpath as _vxfs, or source it after compinit.\n"
           "_vxfs() {\n"
           "    local -a choices\n"
           "    if (( CURRENT == 2 )); then\n"
           "        choices=("
        << commandNames()
        << " --help --version --man --completion)\n"
           "        compadd -a choices\n"
           "        return\n"
           "    fi\n"
           "    case ${words[2]} in\n"
           "    --completion) choices=(bash zsh) ;;\n";
    for (const Command& command : commands()) {
        // zsh counts words from 1, so CURRENT == 3 is the position that COMP_CWORD 2 is in bash.
        out << "    " << command.name << ")\n"
            << "        if [[ $PREFIX == -* ]]; then\n"
            << "            choices=(" << optionWords(command, false) << ")\n";
        const std::string extra = extraWords(command);
        if (!extra.empty())
            out << "        elif (( CURRENT == 3 )); then\n"
                << "            choices=(" << extra << ")\n";
        out << "        fi ;;\n";
    }
    // The last test tells two uses apart: autoloaded from $fpath, the file's body runs as _vxfs
    // itself and must call the function it has just defined; sourced, it only registers that
    // function.
    out << "    esac\n"
           "    if (( ${#choices} )); then\n"
           "        compadd -a choices\n"
           "    else\n"
           "        _files\n"
           "    fi\n"
           "}\n"
           "if [ \"$funcstack[1]\" = _vxfs ]; then\n"
           "    _vxfs \"$@\"\n"
           "else\n"
           "    compdef _vxfs vxfs\n"
           "fi\n";
}

} // namespace

bool writeCompletion(std::ostream& out, const std::string& shell) {
    if (shell == "bash") {
        writeBash(out);
        return true;
    }
    if (shell == "zsh") {
        writeZsh(out);
        return true;
    }
    return false;
}

} // namespace vxfs
