#include "Walk.h"

#include "Files.h"

#include "internal/TreeWalk.h"

#include <boost/filesystem/file_status.hpp>

namespace vxfs {

namespace detail = Tavrin::Voxmere::Foundation::detail;
namespace treewalk = detail::treewalk;

namespace {

/// The native text of path text, for the status queries of the tool itself.
std::string nativeOf(std::wstring_view path) {
    std::string native;
    appendNativeBytes(native, path);
    return native;
}

/// Gives each entry of the library's streaming walk as a VxTreeEntry, and skips the subtrees
/// the callback asks to skip.
class Adapter : public treewalk::WalkVisitor {
public:
    Adapter(const VxString& folder, const std::function<WalkStep(const VxTreeEntry&)>& visit,
            const WalkFailure& failure)
        : visit_(visit), failure_(failure) {
        prefix_ = folder.view();
        if (!prefix_.empty() && prefix_.back() != L'\\' && prefix_.back() != L':')
            prefix_ += L'\\';
    }

    bool entry(const treewalk::WalkEntry& walked) override {
        const std::wstring_view path = walked.path;
        if (!skipped_.empty() && path.size() > skipped_.size() &&
            path.compare(0, skipped_.size(), skipped_) == 0)
            return true;
        skipped_.clear();
        entry_.path = VxString(path);
        const std::wstring_view below = path.substr(std::min(prefix_.size(), path.size()));
        const std::size_t lastSeparator = below.rfind(L'\\');
        entry_.name = VxString(
            lastSeparator == std::wstring_view::npos ? below : below.substr(lastSeparator + 1));
        entry_.depth = 0;
        for (const wchar_t c : below)
            entry_.depth += c == L'\\' ? 1u : 0u;
        entry_.error =
            files::describe(nativeOf(path), entry_.kind, entry_.size, entry_.lastWriteTime);
        if (entry_.error)
            entry_.kind = VxTreeEntryKind::Error;
        if (pendingFailure_ && pendingPath_ == path) {
            entry_.kind = VxTreeEntryKind::Error;
            entry_.error = pendingCode_;
        }
        pendingFailure_ = false;
        const WalkStep step = visit_(entry_);
        if (step == WalkStep::SkipSubtree && entry_.kind == VxTreeEntryKind::Folder)
            skipped_ = std::wstring(path) + L'\\';
        return step != WalkStep::Stop;
    }

    bool failure(std::wstring_view path, const boost::system::error_code& code) override {
        failed_ = true;
        pendingFailure_ = true;
        pendingPath_ = path;
        pendingCode_ = std::error_code(code.value(), std::system_category());
        if (failure_)
            failure_(path, pendingCode_);
        else
            reportFailure(path, pendingCode_);
        return true;
    }

    bool failed() const { return failed_; }

private:
    const std::function<WalkStep(const VxTreeEntry&)>& visit_;
    const WalkFailure& failure_;
    std::wstring prefix_;
    std::wstring skipped_;
    VxTreeEntry entry_;
    bool failed_ = false;
    bool pendingFailure_ = false;
    std::wstring pendingPath_;
    std::error_code pendingCode_;
};

} // namespace

bool walkTree(const VxString& folder, const std::function<WalkStep(const VxTreeEntry&)>& visit,
              const WalkFailure& failure) {
    Adapter adapter(folder, visit, failure);
    const treewalk::ListingRequest request{boost::filesystem::status_error, true, true};
    return treewalk::walkFolder(folder.view(), request, adapter) && !adapter.failed();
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
