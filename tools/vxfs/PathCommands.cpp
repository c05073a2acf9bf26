// vxfs path ...: path text operations, no disk access.
#include "Command.h"

#include <map>

namespace vxfs {
namespace {

using Unary = const VxString (*)(const VxString&);

const std::map<std::string, Unary>& unaryOperations() {
    static const std::map<std::string, Unary> all{
        {"parent", &VxFileSystem::parentPath},
        {"filename", &VxFileSystem::filename},
        {"basename", &VxFileSystem::basename},
        {"extension", &VxFileSystem::extension},
        {"lowercase-basename", &VxFileSystem::lowercaseBasename},
        {"lowercase-extension", &VxFileSystem::lowercaseExtension},
    };
    return all;
}

int runPath(const Args& all, std::ostream& out) {
    if (all.empty())
        throw UsageError("missing operation");
    const std::string& operation = all.front();
    const Args args(all.begin() + 1, all.end());

    if (const auto found = unaryOperations().find(operation); found != unaryOperations().end()) {
        if (args.empty())
            throw UsageError("'" + operation + "' needs at least one PATH");
        for (const std::string& arg : args)
            out << printable(found->second(argument(arg))) << "\n";
        return 0;
    }
    if (operation == "combine") {
        if (args.size() < 2)
            throw UsageError("'combine' needs at least two PATHs");
        VxString joined = argument(args.front());
        for (std::size_t i = 1; i < args.size(); ++i)
            joined = VxFileSystem::combine(joined, argument(args[i]));
        out << printable(joined) << "\n";
        return 0;
    }
    throw UsageError("unknown operation '" + operation + "'");
}

const Registration registration{
    {"path",
     "path parent|filename|basename|extension|lowercase-basename|lowercase-extension PATH...\n"
     "       vxfs path combine PATH PATH...",
     "Takes path text apart and joins it, without touching the disk.",
     "Each PATH gives one line of output. 'combine' joins the PATHs left to right.\n"
     "Example: vxfs path parent 'C:\\dir\\file.txt'  ->  C:\\dir",
     &runPath}};

} // namespace
} // namespace vxfs
