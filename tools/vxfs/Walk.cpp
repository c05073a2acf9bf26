#include "Walk.h"

#include "Files.h"
#include "Text.h"

namespace vxfs {

using Tavrin::Voxmere::Foundation::VxTreeOptions;
using Tavrin::Voxmere::Foundation::VxTreeWalker;

namespace {

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

/// On Windows the walker writes the folder in its preferred form ("\\" separating); the tool
/// shows it as typed ("tree/sub/"), so the folder's part of each path is put back as given.
void asTyped(VxString& path, const VxString& folder) {
    const std::wstring_view given = folder.view();
    const std::wstring_view walked = path.view();
    if (text::kNativeSeparator == '/' || walked.size() < given.size())
        return;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i] != walked[i] && !(isSeparator(given[i]) && isSeparator(walked[i])))
            return;
    }
    if (walked.compare(0, given.size(), given) == 0)
        return;
    path = VxString(std::wstring(given) + std::wstring(walked.substr(given.size())));
}

} // namespace

bool walkTree(const VxString& folder, unsigned threads,
              const std::function<WalkStep(const VxTreeEntry&)>& visit, const WalkFailure& failure,
              VxTreeEntryDetails details) {
    const auto report = [&failure](std::wstring_view path, const std::error_code& code) {
        if (failure)
            failure(path, code);
        else
            reportFailure(path, code);
    };
    VxTreeOptions options;
    options.threads = threads;
    VxTreeWalker walker(folder, options, details);
    VxTreeEntry entry;
    bool complete = true;
    bool first = true;
    while (walker.next(entry)) {
        first = false;
        asTyped(entry.path, folder);
        // A folder that could not be read is still a folder (ls --json, find -type d), and
        // its failure counts only when the walk meant to enter it.
        bool unreadFolder = false;
        if (entry.kind == VxTreeEntryKind::Error) {
            VxTreeEntryKind kind;
            if (!files::describe(text::nativeOf(entry.path.view()), kind, entry.size,
                                 entry.lastWriteTime) &&
                kind == VxTreeEntryKind::Folder) {
                entry.kind = kind;
                unreadFolder = true;
            } else {
                report(entry.path.view(), entry.error);
                complete = false;
            }
        }
        const WalkStep step = visit(entry);
        if (unreadFolder && step == WalkStep::Next) {
            report(entry.path.view(), entry.error);
            complete = false;
        }
        if (step == WalkStep::Stop)
            return complete;
        if (step == WalkStep::SkipSubtree)
            walker.skipSubtree();
    }
    if (first) {
        const auto why = VxFileSystem::lastError();
        if (why.code) {
            report(why.path.isEmpty() ? folder.view() : why.path.view(), why.code);
            return false;
        }
    }
    return complete;
}

bool describeEntry(const std::string& typed, VxTreeEntry& entry) {
    entry.path = operand(typed);
    entry.name = operand(files::lastElement(typed));
    entry.depth = 0;
    entry.error = files::describe(typed, entry.kind, entry.size, entry.lastWriteTime);
    if (entry.error) {
        reportFailure(entry.path.view(), entry.error);
        return false;
    }
    return true;
}

} // namespace vxfs
