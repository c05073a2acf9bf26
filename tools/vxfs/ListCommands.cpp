// vxfs ls and vxfs du: folder listings and the bytes held by folder trees.
#include "Command.h"

namespace vxfs {
namespace {

int runList(const Args& given, std::ostream& out) {
    Args args = given;
    const bool recursive = takeFlag(args, "-r");
    const bool files = takeFlag(args, "--files");
    const bool folders = takeFlag(args, "--dirs");
    const bool names = takeFlag(args, "--names");
    rejectOptions(args);
    if (files && folders)
        throw UsageError("--files and --dirs cannot be combined");
    if (names && (files || folders))
        throw UsageError("--names lists every entry; it cannot be combined with --files or --dirs");
    if (args.size() != 1)
        throw UsageError(args.empty() ? "missing DIR" : "one DIR only");
    const VxString folder = argument(args.front());
    const VxBuffer<VxString> entries = names     ? VxFileSystem::listFilenames(folder, recursive)
                                       : files   ? VxFileSystem::listFiles(folder, recursive)
                                       : folders ? VxFileSystem::listDirectories(folder, recursive)
                                                 : VxFileSystem::list(folder, recursive);
    for (const VxString& entry : entries)
        out << printable(entry) << "\n";
    return entries.isEmpty() && !VxFileSystem::isDirectory(folder) ? 1 : 0;
}

int runSizes(const Args& given, std::ostream& out) {
    Args args = given;
    const bool human = takeFlag(args, "-h");
    rejectOptions(args);
    if (args.empty())
        throw UsageError("missing DIR");
    const auto shown = [human](unsigned long long bytes) {
        return human ? printable(VxFileSystem::getHumanReadableSize(bytes)) : std::to_string(bytes);
    };
    int status = 0;
    unsigned long long total = 0;
    for (const std::string& arg : args) {
        const VxString folder = argument(arg);
        if (!VxFileSystem::exists(folder))
            status = 1;
        unsigned long long bytes = 0;
        VxFileSystem::getFolderSize(folder, bytes);
        total += bytes;
        out << shown(bytes) << "\t" << printable(folder) << "\n";
    }
    out << shown(total) << "\ttotal\n";
    return status;
}

const Registration listRegistration{
    {"ls", "ls [-r] [--files|--dirs] [--names] DIR",
     "Lists the entries of a folder, or of its whole tree with -r.",
     "Entries come in the order in which the file system enumerates them; with -r every\n"
     "subfolder is followed by its own entries. Links are listed under the type of their\n"
     "target and never walked into.\n"
     "  -r       the whole tree\n"
     "  --files  regular files only (links to files included)\n"
     "  --dirs   folders only (links to folders included)\n"
     "  --names  bare names instead of full paths\n"
     "Exit status 1 when DIR is not a folder. A folder that cannot be listed part way\n"
     "through a walk is an error.",
     &runList}};

const Registration sizesRegistration{
    {"du", "du [-h] DIR...",
     "Shows the bytes held by the files of each folder's tree, and their total.",
     "Links are followed; a link back to a folder that is being measured is not entered\n"
     "again. Entries that cannot be measured are skipped.\n"
     "  -h  sizes for people (such as 1.5 KB)\n"
     "Exit status 1 when a DIR does not exist; a DIR that cannot be opened is an error.",
     &runSizes}};

} // namespace
} // namespace vxfs
