// vxfs path ...: path text operations; only 'equivalent' looks at the disk.
#include "Command.h"

#include <map>

namespace vxfs {
namespace {

using Unary = const VxString (*)(const VxString&);

// The table is a function-local static, built on the first call and then returned by reference. It
// holds the operations that take one path and give one text, so runPath can apply them to any
// number of PATHs in one loop.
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

/// An operation on two arguments: prints its answer and returns the exit status.
using Binary = int (*)(const VxString&, const VxString&, std::ostream&);

// Returns 0 even when the path is empty, so an operation that ends here, such as replace-ext,
// add-ext or combine, reports success with a blank line.
int printPath(const VxString& path, std::ostream& out) {
    out << printable(path) << "\n";
    return 0;
}

/// A path that may be missing: exit status 1 when it is empty.
int printResolved(const VxString& path, std::ostream& out) {
    printPath(path, out);
    return path.isEmpty() ? 1 : 0;
}

// The answer is also the exit status (true gives 0, false gives 1), so a shell script can test it
// without reading the output.
int printAnswer(bool answer, std::ostream& out) {
    out << (answer ? "true" : "false") << "\n";
    return answer ? 0 : 1;
}

// The lambdas capture nothing, which is what lets them convert to the plain function pointer
// Binary. Which print helper an entry ends in fixes its exit status: printPath gives 0,
// printAnswer follows the answer, and printResolved gives 1 for an empty path.
const std::map<std::string, Binary>& binaryOperations() {
    static const std::map<std::string, Binary> all{
        {"replace-ext",
         [](const VxString& path, const VxString& extension, std::ostream& out) {
             return printPath(VxFileSystem::replaceExtension(path, extension), out);
         }},
        {"add-ext",
         [](const VxString& path, const VxString& extension, std::ostream& out) {
             return printPath(VxFileSystem::addExtension(path, extension), out);
         }},
        {"has-ext",
         [](const VxString& path, const VxString& extension, std::ostream& out) {
             return printAnswer(VxFileSystem::hasExtension(path, extension), out);
         }},
        {"canonical",
         [](const VxString& path, const VxString& base, std::ostream& out) {
             // An empty result means that no such path exists; printResolved still prints the
             // blank line and turns it into status 1.
             return printResolved(VxFileSystem::canonical(path, base), out);
         }},
        {"equivalent",
         [](const VxString& first, const VxString& second, std::ostream& out) {
             return printAnswer(VxFileSystem::equivalent(first, second), out);
         }},
    };
    return all;
}

// The 0 stands where a short letter would be, so the option has only its long form. This must stay
// above the registration, which copies or reads it while the file's globals are initialized in
// order of definition.
const Options kOptions = {{0, "from-file"}};

// Takes the first operand as the operation and tries the two tables, then 'combine' and
// 'relative', which stand apart because one takes an open number of PATHs and the other depends on
// an option. Wrong usage leaves by a UsageError.
int runPath(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, kOptions);
    const Args& all = parsed.operands;
    if (all.empty())
        throw UsageError("missing operation");
    const std::string& operation = all.front();
    // The emptiness check above is what makes begin() + 1 valid; with the operation alone, args is
    // empty and each branch below refuses that by its own count check.
    Args args(all.begin() + 1, all.end());
    // Checked before any dispatch, so that the option is refused with another operation instead of
    // being silently ignored.
    if (parsed.has("from-file") && operation != "relative")
        throw UsageError("--from-file belongs to 'relative'");

    if (const auto found = unaryOperations().find(operation); found != unaryOperations().end()) {
        if (args.empty())
            throw UsageError("'" + operation + "' needs at least one PATH");
        // Results are not tested: a PATH with no such part gives a line like the others, and the
        // status stays 0.
        for (const std::string& arg : args)
            out << printable(found->second(argument(arg))) << "\n";
        return 0;
    }
    if (const auto found = binaryOperations().find(operation); found != binaryOperations().end()) {
        if (args.size() != 2)
            throw UsageError("'" + operation + "' needs exactly two arguments");
        // Both indexes rely on the count check just above; the chosen lambda prints and decides
        // the exit status.
        return found->second(argument(args[0]), argument(args[1]), out);
    }
    if (operation == "combine") {
        if (args.size() < 2)
            throw UsageError("'combine' needs at least two PATHs");
        // Joins from the left, each result being the base of the next step: for a, b and c this is
        // combine(combine(a, b), c).
        VxString joined = argument(args.front());
        for (std::size_t i = 1; i < args.size(); ++i)
            joined = VxFileSystem::combine(joined, argument(args[i]));
        return printPath(joined, out);
    }
    if (operation == "relative") {
        const bool fromIsFile = parsed.has("from-file");
        if (args.size() != 2)
            throw UsageError("'relative' needs FROM and TO");
        // Argument order is FROM, then TO. As with 'canonical', an empty result gives a blank line
        // and status 1.
        return printResolved(
            VxFileSystem::makeRelative(argument(args[0]), argument(args[1]), fromIsFile), out);
    }
    throw UsageError("unknown operation '" + operation + "'");
}

// The closing list repeats the names that runPath accepts: the keys of both tables plus 'combine'
// and 'relative'. A new operation needs an entry there and in the help text as well as in the
// dispatch.
const Registration registration{
    {"path",
     "path parent|filename|basename|extension|lowercase-basename|lowercase-extension PATH...\n"
     "       vxfs path combine PATH PATH...\n"
     "       vxfs path replace-ext|add-ext|has-ext PATH EXT\n"
     "       vxfs path canonical PATH BASE\n"
     "       vxfs path relative FROM TO [--from-file]\n"
     "       vxfs path equivalent PATH PATH",
     "Takes path text apart, joins, edits and resolves it; only 'equivalent' reads the disk.",
     "Each PATH of the first form gives one line of output. 'combine' joins the PATHs left\n"
     "to right, resolving nothing.\n"
     "\n"
     "replace-ext  replaces the extension of the last element by EXT (with or without its\n"
     "             dot; an empty EXT removes it).\n"
     "add-ext      adds EXT (meant in lower case with its dot, e.g. .gz; used as given)\n"
     "             unless the path already ends in it in any letter case; a path that has\n"
     "             an extension is printed as given, with EXT behind it when it differs.\n"
     "has-ext      prints true when the extension of PATH is EXT ignoring letter case (an\n"
     "             empty EXT matches a path without extension), else false.\n"
     "canonical    joins PATH onto the folder BASE and resolves \".\" and \"..\": a PATH that\n"
     "             starts with \"\\\" keeps only the drive of BASE, one with a drive replaces\n"
     "             BASE.\n"
     "relative     prints TO relative to the folder FROM (to the folder of the file FROM with\n"
     "             --from-file), e.g. ..\\..\\x\\file or .\\file.\n"
     "equivalent   prints true when both paths exist and name the same file or folder.\n"
     "\n"
     "canonical and relative give at most 259 characters; they print an empty line when\n"
     "there is no such path (no common root, or the result would be longer).\n"
     "\n"
     "Exit status: 0; 1 when has-ext or equivalent print false, or canonical or relative\n"
     "print nothing; 2 for bad usage.\n"
     "Example: vxfs path relative 'C:\\a\\b' 'C:\\a\\x\\f.txt'  ->  ..\\x\\f.txt",
     &runPath,
     false,
     kOptions,
     {"parent", "filename", "basename", "extension", "lowercase-basename", "lowercase-extension",
      "combine", "replace-ext", "add-ext", "has-ext", "canonical", "relative", "equivalent"}}};

} // namespace
} // namespace vxfs
