// vxfs ls and vxfs du: folder listings, printed as the walk finds them, and the bytes held
// by folder trees.
#include "Command.h"
#include "Console.h"
#include "Progress.h"

#include "internal/Diagnostics.h"
#include "internal/NativePath.h"
#include "internal/TreeWalk.h"

#include <boost/filesystem/operations.hpp>

#include <boost/filesystem/exception.hpp>

namespace vxfs {
namespace {

namespace bfs = boost::filesystem;
namespace detail = Tavrin::Voxmere::Foundation::detail;
namespace treewalk = detail::treewalk;

/// How names are written: for people (escaped), as raw bytes ended by NUL, or as JSON lines.
enum class Form { Human, Null, Json };

Form formOf(const Parsed& parsed) {
    const bool null = parsed.has("null");
    const bool json = parsed.has("json");
    if (null && json)
        throw UsageError("-0 and --json cannot be combined");
    if (null)
        console::setBinary(console::kOut); // names are bytes: no line-end translation
    return null ? Form::Null : json ? Form::Json : Form::Human;
}

const char* typeName(bfs::file_type type) {
    switch (type) {
    case bfs::regular_file:
        return "file";
    case bfs::directory_file:
        return "directory";
    case bfs::status_error:
    case bfs::file_not_found:
        return "broken-link";
    default:
        return "other";
    }
}

/// Prints each entry of a walk as it comes, and each failure as one line on stderr.
class ListingPrinter : public treewalk::WalkVisitor {
public:
    ListingPrinter(Form form, bool names) : form_(form), names_(names) {}

    bool entry(const treewalk::WalkEntry& entry) override {
        line_.clear();
        switch (form_) {
        case Form::Human:
            appendPrintable(line_, entry.path);
            line_ += '\n';
            break;
        case Form::Null:
            appendNativeBytes(line_, entry.path);
            line_ += '\0';
            break;
        case Form::Json:
            line_ += '{';
            appendJsonPath(line_, names_ ? "name" : "path", entry.path);
            line_ += ",\"type\":\"";
            line_ += typeName(entry.type);
            line_ += "\"}\n";
            break;
        }
        OutputBuffer& out = standardOutput();
        out.put(line_);
        return out.error() == 0; // nobody reads any more: stop
    }

    bool failure(std::wstring_view path, const boost::system::error_code& code) override {
        reportFailure(path, code);
        failed_ = true;
        return true;
    }

    bool failed() const { return failed_; }

private:
    Form form_;
    bool names_;
    bool failed_ = false;
    std::string line_;
};

int runList(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, {{'r', "recursive"},
                                                 {'R', "recursive"},
                                                 {0, "files"},
                                                 {0, "dirs"},
                                                 {0, "names"},
                                                 {'0', "null"},
                                                 {0, "json"}});
    const bool files = parsed.has("files");
    const bool folders = parsed.has("dirs");
    const bool names = parsed.has("names");
    if (files && folders)
        throw UsageError("--files and --dirs cannot be combined");
    if (names && (files || folders))
        throw UsageError("--names lists every entry; it cannot be combined with --files or --dirs");
    if (parsed.operands.empty())
        throw UsageError("missing DIR");
    const Form form = formOf(parsed);
    out.flush();
    ListingPrinter printer(form, names);
    const treewalk::ListingRequest request{files     ? bfs::regular_file
                                           : folders ? bfs::directory_file
                                                     : bfs::status_error,
                                           parsed.has("recursive"), !names};
    for (const std::string& arg : parsed.operands) {
        const VxString folder = operand(arg);
        treewalk::walkFolder(folder.view(), request, printer);
        if (standardOutput().error() != 0)
            break;
    }
    return printer.failed() ? 1 : 0;
}

/// Reports each entry that a size walk could not measure.
struct SizeFailures : treewalk::MeasureVisitor {
    bool failed = false;
    void failure(std::wstring_view path, const boost::system::error_code& code) override {
        reportFailure(path, code);
        failed = true;
    }
};

int runSizes(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(
        given,
        {{'h', "human-readable"}, {'0', "null"}, {0, "json"}, {0, "progress"}, {0, "no-progress"}});
    if (parsed.operands.empty())
        throw UsageError("missing DIR");
    const Form form = formOf(parsed);
    const bool human = parsed.has("human-readable");
    const auto shown = [human](unsigned long long bytes) {
        return human ? printable(VxFileSystem::getHumanReadableSize(bytes)) : std::to_string(bytes);
    };
    const ProgressDisplay progress(progressWanted(parsed));
    int status = 0;
    unsigned long long total = 0;
    std::string line;
    for (const std::string& arg : parsed.operands) {
        const VxString folder = operand(arg);
        unsigned long long bytes = 0;
        clearReason();
        try {
            if (!VxFileSystem::exists(folder)) {
                reportOperationFailure(folder, "No such file or directory");
                status = 1;
                continue;
            }
            SizeFailures failures;
            treewalk::getFolderSizeReporting(folder, bytes, failures);
            if (failures.failed)
                status = 1;
        } catch (const bfs::filesystem_error& error) {
            reportFailure(nativeText(error.path1()), error.code());
            status = 1;
            continue;
        }
        total += bytes;
        line.clear();
        switch (form) {
        case Form::Human:
            line = shown(bytes) + "\t";
            appendPrintable(line, folder.view());
            line += '\n';
            break;
        case Form::Null:
            line = shown(bytes) + "\t";
            appendNativeBytes(line, folder.view());
            line += '\0';
            break;
        case Form::Json:
            line = "{";
            appendJsonPath(line, "path", folder.view());
            line += ",\"bytes\":" + std::to_string(bytes) + "}\n";
            break;
        }
        out << line;
    }
    switch (form) {
    case Form::Human:
        out << shown(total) << "\ttotal\n";
        break;
    case Form::Null:
        out << shown(total) << "\ttotal" << '\0';
        break;
    case Form::Json:
        out << "{\"total\":" << total << "}\n";
        break;
    }
    return status;
}

const Registration listRegistration{
    {"ls", "ls [-r] [--files|--dirs] [--names] [-0|--json] DIR...",
     "Lists the entries of folders, or of their whole trees with -r.",
     "Entries come in the order in which the file system enumerates them, printed as they\n"
     "are found; with -r every subfolder is followed by its own entries. Links are listed\n"
     "under the type of their target and never walked into.\n"
     "  -r, -R, --recursive  the whole tree\n"
     "  --files      regular files only (links to files included)\n"
     "  --dirs       folders only (links to folders included)\n"
     "  --names      bare names instead of full paths\n"
     "  -0, --null   each path as its raw native bytes, ended by a NUL instead of a line end\n"
     "               (for xargs -0: every name reaches its entry, whatever bytes it holds)\n"
     "  --json       one JSON object per line: {\"path\":...,\"type\":...} (\"name\" with\n"
     "               --names); type is file, directory, other or broken-link. A path whose\n"
     "               native form is not UTF-8 shows U+FFFD for each invalid byte and adds\n"
     "               \"path_base64\" (\"name_base64\"), its exact native bytes.\n"
     "A folder that cannot be opened or read, and a link that cannot be followed, is reported\n"
     "on standard error; the walk goes on with the rest. Exit status 1 when anything was\n"
     "reported (a DIR that is not a folder included).",
     &runList}};

const Registration sizesRegistration{
    {"du", "du [-h] [-0|--json] [--progress|--no-progress] DIR...",
     "Shows the bytes held by the files of each folder's tree, and their total.",
     "Each DIR gives one line, SIZE, a tab and DIR; a last line gives the total of them.\n"
     "Links are followed; each folder is measured once, however many links lead to it.\n"
     "  -h, --human-readable  sizes for people (such as 1.5 KB)\n"
     "  -0, --null     each line ended by a NUL, DIR as its raw native bytes\n"
     "  --json         one JSON object per line: {\"path\":...,\"bytes\":N}, then {\"total\":N}\n"
     "  --progress     show the progress line on standard error even when it is no terminal\n"
     "  --no-progress  never show it (it shows by default when standard error is a terminal)\n"
     "Each entry inside a DIR that cannot be measured (a folder that cannot be opened or\n"
     "read, a link that cannot be followed) is reported on standard error; the rest still\n"
     "counts. A DIR that does not exist or cannot be opened is reported and left out of the\n"
     "total. Exit status 1 when anything was reported.",
     &runSizes, true}};

} // namespace
} // namespace vxfs
