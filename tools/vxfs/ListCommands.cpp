// vxfs ls and vxfs du: folder listings, printed as the walk finds them, and the bytes held
// by folder trees.
#include "Command.h"
#include "Files.h"
#include "Listing.h"
#include "TreeProgress.h"
#include "Walk.h"

#include <algorithm>
#include <set>

namespace vxfs {
namespace {

/// Prints listed entries as they come.
class ListingPrinter {
public:
    ListingPrinter(Form form, bool names) : form_(form), names_(names) {}

    /// The first `count` characters of each path are left out (".\" of a listing of the
    /// current folder when no DIR was given).
    void leaveOut(std::size_t count) { skip_ = count; }

    /// False once standard output cannot be written any more (nobody reads: stop).
    bool print(const VxTreeEntry& entry) {
        std::wstring_view path = names_ ? entry.name.view() : entry.path.view();
        // Bare names carry no folder prefix, so skip_ applies to full paths alone. The min keeps
        // the cut inside the view, because remove_prefix with more characters than the view holds
        // is undefined behaviour. With skip_ at 2, ".\sub\b" shows as "sub\b".
        if (!names_)
            path.remove_prefix(std::min(skip_, path.size()));
        OutputBuffer& out = standardOutput();
        // Form::Human tries putPlainLine first; a false from it means the line is still to be
        // written, so it is then built by appendListed like the NUL and JSON forms.
        if (form_ != Form::Human || !out.putPlainLine(path)) {
            line_.clear();
            appendListed(line_, form_, path, names_ ? "name" : "path", jsonType(entry.kind));
            out.put(line_);
        }
        // Asked after each entry, so that a walk of a large tree can stop early instead of reading
        // on for a reader that has gone.
        return out.error() == 0;
    }

private:
    Form form_;
    bool names_;
    std::size_t skip_ = 0;
    // Kept between calls and cleared before each use, so that its memory is reused from entry to
    // entry.
    std::string line_;
};

/// What --files and --dirs keep: regular files, or folders (links to them included).
enum class Filter { All, Files, Folders };

// Dangling links and errors match neither named filter, so they are kept under Filter::All alone,
// which takes the default branch.
bool keeps(Filter filter, VxTreeEntryKind kind) {
    switch (filter) {
    case Filter::Files:
        return kind == VxTreeEntryKind::File || kind == VxTreeEntryKind::LinkToFile;
    case Filter::Folders:
        return kind == VxTreeEntryKind::Folder || kind == VxTreeEntryKind::LinkToFolder;
    default:
        return true;
    }
}

const Options kListOptions = {{'r', "recursive"}, {'R', "recursive"},   {0, "files"},
                              {0, "dirs"},        {0, "names"},         {'0', "null"},
                              {0, "json"},        {'j', "threads", "N"}};

int runList(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, kListOptions);
    const bool files = parsed.has("files");
    const bool folders = parsed.has("dirs");
    const bool names = parsed.has("names");
    if (files && folders)
        throw UsageError("--files and --dirs cannot be combined");
    if (names && (files || folders))
        throw UsageError("--names lists every entry; it cannot be combined with --files or --dirs");
    // This may switch standard output to binary mode, so it has to come before the first entry is
    // printed.
    const Form form = listingForm(parsed.has("null"), parsed.has("json"));
    const bool recursive = parsed.has("recursive");
    const unsigned threads = threadsOf(parsed);
    // Entries go through standardOutput() and not through `out`; the flush keeps text already
    // written to `out` ahead of them.
    out.flush();
    ListingPrinter printer(form, names);
    const Filter filter = files ? Filter::Files : folders ? Filter::Folders : Filter::All;
    const Args operands = parsed.operands.empty() ? Args{"."} : parsed.operands;
    if (parsed.operands.empty())
        printer.leaveOut(2); // ".\a" shows as "a", as ls(1) shows the current folder
    // The two flags act differently: `failed` decides the exit status and lets the remaining
    // operands run, while `writing` turning false ends the loop over the operands.
    bool failed = false;
    bool writing = true;
    for (const std::string& arg : operands) {
        // An operand that does not exist takes the else branch together with the folders, so the
        // result of walkTree decides whether it counts as a failure.
        if (files::exists(arg) && !files::isFolder(arg)) {
            // ls FILE: the operand itself, as ls(1) shows it, when the filter keeps it.
            VxTreeEntry entry;
            // The operand is known not to be a folder here, so the test below drops it under
            // --dirs whatever kind describeEntry found.
            if (!describeEntry(arg, entry))
                failed = true;
            else if (filter != Filter::Folders && keeps(filter, entry.kind))
                writing = printer.print(entry);
        } else {
            // A listing shows paths and kinds only: no entry is asked for its size and time.
            failed |= !walkTree(
                operand(arg), threads,
                [&](const VxTreeEntry& entry) {
                    // An entry that the filter drops is not printed but still reaches the return
                    // below. With -r and --files a folder "sub" gives no line, yet the walk goes
                    // into it and finds "sub/b".
                    if (keeps(filter, entry.kind) && !printer.print(entry)) {
                        writing = false;
                        return WalkStep::Stop;
                    }
                    // Without -r the walk still visits each entry directly in the folder; skipping
                    // the subtree is what keeps it to that one level.
                    return recursive ? WalkStep::Next : WalkStep::SkipSubtree;
                },
                nullptr, VxTreeEntryDetails::KindOnly);
        }
        if (!writing)
            break;
    }
    return failed ? 1 : 0;
}

const Options kSizeOptions = {
    {'h', "human-readable"}, {'s', "summarize"}, {'d', "max-depth", "N"}, {'c', "total"},
    {0, "apparent-size"},    {0, "sort"},        {'0', "null"},           {0, "json"},
    {0, "progress"},         {0, "no-progress"}, {'j', "threads", "N"}};

/// One line of du: a folder and the bytes of its tree.
struct SizeLine {
    VxString folder;
    unsigned long long bytes;
};

/// The bytes of the tree of `folder`, going on past what cannot be measured (told to
/// `tree`); false (reported) when the folder itself cannot be measured.
bool measure(const VxString& folder, unsigned long long& bytes, TreeProgress& tree,
             unsigned threads) {
    // Cleared first, so that the caller does not see an old value if the measuring throws before
    // it stores anything.
    bytes = 0;
    try {
        VxFileSystem::getFolderSize(folder, bytes, tree.options(threads));
        return true;
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about this folder, so it goes up to the caller. This
        // handler must stay ahead of the next one, since std::bad_alloc derives from
        // std::exception and would be swallowed there as a failed folder.
        throw;
    } catch (const std::exception&) {
        const Reason why = lastReason();
        // The failure is told under the path that caused it when one is known, else under the
        // folder being measured.
        tree.onFailure({why.code, why.path.empty() ? folder : VxString(why.path)});
        return false;
    }
}

/// The lines of one DIR: with `depth` 0 the DIR alone, else also every folder down to
/// `depth` levels below it, each after the folders inside it (as du(1) orders them).
bool sizeLines(const std::string& arg, unsigned depth, unsigned threads, TreeProgress& tree,
               std::vector<SizeLine>& lines) {
    const VxString top = operand(arg);
    // A missing DIR is told once here and leaves `lines` empty; the caller then skips it because
    // of the false.
    if (!files::exists(arg)) {
        tree.onFailure({files::statusError(arg), top});
        return false;
    }
    // A stack of DIR and the open folders below it, each with its level; DIR is level 0. A folder
    // is measured once the walk has left it, which puts it after its subfolders. With depth 2 and
    // the walk order a, a/x, b: a (1) and a/x (2) are pushed; b (1) first pops a/x, then a, and is
    // pushed; the last flush pops b, then DIR. The lines are a/x, a, b, DIR.
    std::vector<std::pair<VxString, unsigned>> pending{{top, 0}}; // folders not yet measured
    // Measures and pops every folder at `level` or deeper, the deepest first. False means that the
    // work was cancelled or that DIR itself could not be measured.
    const auto flushDeeper = [&](unsigned level) {
        while (!pending.empty() && pending.back().second >= level) {
            SizeLine line{pending.back().first, 0};
            pending.pop_back();
            if (tree.cancelled())
                return false;
            // A subfolder that fails keeps its line, with the bytes that measure left in it; a
            // failure of DIR makes the whole result false.
            if (measure(line.folder, line.bytes, tree, threads) || line.folder != top)
                lines.push_back(std::move(line));
            else
                return false;
        }
        return true;
    };
    // With depth 0 the walk is left out: `pending` then holds DIR alone, and the flush at the end
    // gives its single line.
    if (depth > 0 && files::isRealFolder(arg)) {
        walkTree(
            top, threads,
            [&](const VxTreeEntry& entry) {
                // DIR takes level 0, so an entry directly inside it, whose depth is 0, becomes
                // level 1.
                const unsigned level = entry.depth + 1;
                if (entry.kind != VxTreeEntryKind::Folder)
                    return WalkStep::Next;
                // The level is at least 1 here, so DIR stays at the bottom of the stack until the
                // walk is over. Flushing before the push closes the previous sibling and whatever
                // was open below it.
                flushDeeper(level);
                pending.emplace_back(entry.path, level);
                // Folders below the wanted depth get no line of their own, so the walk need not
                // enter them; their bytes are still part of the sizes of the folders above, which
                // getFolderSize measures over the whole tree.
                return level >= depth ? WalkStep::SkipSubtree : WalkStep::Next;
            },
            [&tree](std::wstring_view path, const std::error_code& code) {
                tree.onFailure({code, VxString(path)});
            },
            VxTreeEntryDetails::KindOnly); // only its folders, each measured on its own
    }
    // Level 0 empties the stack, so DIR is measured last and, on success, is the last of `lines`.
    // The caller relies on that to find its size.
    return flushDeeper(0);
}

int runSizes(const Args& given, std::ostream& out) {
    const Parsed parsed = parseArguments(given, kSizeOptions);
    if (parsed.operands.empty())
        throw UsageError("missing DIR");
    const Form form = listingForm(parsed.has("null"), parsed.has("json"));
    const bool human = parsed.has("human-readable");
    const unsigned depth = static_cast<unsigned>(parsed.number("max-depth", 0, 100000));
    // -s with -d 0 is accepted, since both ask for the line of DIR alone.
    if (parsed.has("summarize") && depth > 0)
        throw UsageError("-s and -d N (N > 0) cannot be combined");
    const auto shownSize = [human](unsigned long long bytes) {
        return human ? printable(VxFileSystem::getHumanReadableSize(bytes)) : std::to_string(bytes);
    };
    // One object serves all the operands, so a failure in an early DIR still counts in the exit
    // status after later ones succeed.
    TreeProgress tree(progressWanted(parsed));
    unsigned long long total = 0;
    std::string line;
    for (const std::string& arg : parsed.operands) {
        std::vector<SizeLine> lines;
        const bool measured = sizeLines(arg, depth, threadsOf(parsed), tree, lines);
        // Must be tested before `measured`: a cancel also makes sizeLines return false, and the
        // loop would go on to the next DIR. The lines of earlier DIRs are already written; no
        // total follows them.
        if (tree.cancelled()) { // Ctrl-C: what was measured is no size of DIR
            reportFailure(operand(arg).view(), std::make_error_code(std::errc::operation_canceled));
            return kCancelled;
        }
        // When DIR itself fails, the lines already gathered for its subfolders are dropped with
        // it, and nothing is added to the total.
        if (!measured)
            continue;
        // Has to come before the sort, while DIR is still the last line. Its bytes include those
        // of its subfolders, so adding the other lines too would count files twice: with a line of
        // 30 for "d/a" and 100 for "d", the total grows by 100.
        total += lines.back().bytes;
        if (parsed.has("sort"))
            std::stable_sort(lines.begin(), lines.end(), [](const SizeLine& a, const SizeLine& b) {
                // Largest first; the stable sort leaves folders of equal size in walk order, a
                // subfolder ahead of the folder that holds it.
                return a.bytes > b.bytes;
            });
        for (const SizeLine& size : lines) {
            line.clear();
            switch (form) {
            case Form::Human:
                line = shownSize(size.bytes) + "\t";
                appendShown(line, size.folder.view());
                line += '\n';
                break;
            case Form::Null:
                line = shownSize(size.bytes) + "\t";
                appendNativeBytes(line, size.folder.view());
                // Appended as a single char, so the NUL becomes part of the string and is written
                // with it.
                line += '\0';
                break;
            case Form::Json:
                line = "{";
                appendJsonPath(line, "path", size.folder.view());
                // JSON takes the plain number even with -h, so that "bytes" stays a number for the
                // programs that read it.
                line += ",\"bytes\":" + std::to_string(size.bytes) + "}\n";
                break;
            }
            out << line;
        }
    }
    if (parsed.has("total")) {
        switch (form) {
        case Form::Human:
            out << shownSize(total) << "\ttotal\n";
            break;
        case Form::Null:
            // The NUL is a separate char because a NUL inside the literal would end the text there
            // and not be written.
            out << shownSize(total) << "\ttotal" << '\0';
            break;
        case Form::Json:
            out << "{\"total\":" << total << "}\n";
            break;
        }
    }
    return tree.failures() > 0 ? 1 : 0;
}

// The options table is the same one that runList parses with, while the usage and help texts are
// written by hand: a new option needs a change in each. The table must stay defined above this
// object, as objects of one source file are initialized in the order of their definitions.
const Registration listRegistration{
    {"ls", "ls [-r] [--files|--dirs] [--names] [-0|--json] [-j N] [DIR|FILE...]",
     "Lists the entries of folders, or of their whole trees with -r.",
     "Entries come in the order in which the file system enumerates them, printed as they\n"
     "are found; with -r every subfolder is followed by its own entries. Links are listed\n"
     "under the type of their target and never walked into. Without a DIR the current\n"
     "folder is listed, its entries by their names (\"a\", \"sub/b\"). A FILE (anything that\n"
     "is not a folder) is shown itself, as ls(1) shows it.\n"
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
     "  -j N, --threads N  read with at most N threads (-j 1: on the calling thread alone);\n"
     "               by default as many as the machine gives; the order stays the same\n"
     "A folder that cannot be opened or read, and a link that cannot be followed, is reported\n"
     "on standard error; the walk goes on with the rest. Exit status 1 when anything was\n"
     "reported (an operand that does not exist included).",
     &runList, false, kListOptions}};

const Registration sizesRegistration{
    {"du",
     "du [-h] [-s|-d N] [-c] [--sort] [--apparent-size] [-0|--json] [-j N]\n"
     "          [--progress|--no-progress] DIR...",
     "Shows the bytes held by the files of each folder's tree.",
     "Each DIR gives one line: SIZE, a tab and DIR. SIZE is the bytes in the files of the\n"
     "tree (what du(1) calls the apparent size): not the blocks the disk gives them, and\n"
     "without the folders themselves. Links are followed; each folder is measured once per\n"
     "tree, however many links lead to it; a file with several names (hard links) counts\n"
     "once for each name.\n"
     "  -s, --summarize      one line for each DIR (the default)\n"
     "  -d N, --max-depth N  also a line for every folder down to N levels below DIR, each\n"
     "                       after the folders inside it, as du -d N shows them\n"
     "  --sort        with -d, the lines of each DIR by size, largest first (where the\n"
     "                disk went)\n"
     "  -c, --total   a last line with the total of the DIRs\n"
     "  --apparent-size  the sizes shown are always bytes in files; accepted for du(1)'s sake\n"
     "  -h, --human-readable  sizes for people (such as 1.5 KB), with the locale's decimal\n"
     "                point\n"
     "  -0, --null     each line ended by a NUL, DIR as its raw native bytes\n"
     "  --json         one JSON object per line: {\"path\":...,\"bytes\":N} (and {\"total\":N}\n"
     "                 with -c)\n"
     "  --progress     show the progress line on standard error even when it is no terminal\n"
     "  --no-progress  never show it (it shows by default when standard error is a terminal)\n"
     "  -j N, --threads N  walk with at most N threads (-j 1: on the calling thread alone);\n"
     "                 by default as many as the machine gives\n"
     "Each entry inside a DIR that cannot be measured (a folder that cannot be opened or\n"
     "read, a link that cannot be followed) is reported on standard error once; the rest\n"
     "still counts. A DIR that does not exist or cannot be opened is reported and left out.\n"
     "Exit status 1 when anything was reported.",
     &runSizes, true, kSizeOptions}};

} // namespace
} // namespace vxfs
