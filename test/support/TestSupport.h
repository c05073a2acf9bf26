// Real folders on disk for tests, and running part of a test without root rights.
#pragma once

#include <VxFileSystem.h>

#include <functional>
#include <string>

namespace vxtest {

using Tavrin::Voxmere::Foundation::VxBuffer;
using Tavrin::Voxmere::Foundation::VxFileSystem;
using Tavrin::Voxmere::Foundation::VxString;

/// A fresh folder under the system temporary folder, removed with its contents at the end
/// (write permission is restored first). Its mode lets an unprivileged child work in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /// The folder in the library's path form (backslashes on every host).
    const VxString& path() const { return m_path; }
    /// The folder joined with `relative` (either separator).
    VxString operator/(const wchar_t* relative) const;
    /// The native path of the folder or of `relative` inside it.
    std::string native(const std::string& relative = "") const;

    /// Creates the file `relative` (and its missing folders) holding `content`.
    VxString file(const wchar_t* relative, const std::string& content = "") const;
    /// Creates the folder `relative` and its missing parents.
    VxString folder(const wchar_t* relative) const;

private:
    std::string m_native;
    VxString m_path;
};

/// Options of a tree operation that runs on up to `threads` threads (0: as many as the machine
/// and the process allow).
inline Tavrin::Voxmere::Foundation::VxTreeOptions withThreads(unsigned threads) {
    Tavrin::Voxmere::Foundation::VxTreeOptions options;
    options.threads = threads;
    return options;
}

/// Keeps what a tree operation last told of its progress, and the last folder it named.
class LastProgress : public Tavrin::Voxmere::Foundation::IVxTreeProgress {
public:
    bool onProgress(const Tavrin::Voxmere::Foundation::VxTreeProgress& progress) override {
        last = progress;
        if (!progress.current.view().empty())
            named.assign(progress.current.view());
        return true;
    }
    /// These options with this object watching.
    Tavrin::Voxmere::Foundation::VxTreeOptions
    watching(Tavrin::Voxmere::Foundation::VxTreeOptions options = {}) {
        options.progress = this;
        return options;
    }

    Tavrin::Voxmere::Foundation::VxTreeProgress last;
    std::wstring named;
};

/// Writes `content` to a file at a native path (creating missing folders).
void writeNativeFile(const std::string& nativePath, const std::string& content);
std::string readNativeFile(const std::string& nativePath);

/// The native form of library path text (the library's own mapping).
std::string nativeOf(const VxString& path);
/// Library path text for a native path (the library's own mapping).
VxString fromNativePath(const std::string& nativePath);

/// The text of `value`, for comparisons and messages in tests.
inline std::wstring text(const VxString& value) {
    return std::wstring(value.view());
}

/// Sorted copy of the texts of `list`, for order-independent comparison.
std::vector<std::wstring> sorted(const VxBuffer<VxString>& list);
std::vector<std::wstring> texts(const VxBuffer<VxString>& list);

/// Sets the C locale's character classes to one whose towlower() folds every letter
/// ("C.UTF-8"; ".1252" on Windows, whose C run-time has no UTF-8 locale) and restores the
/// previous ones when it goes away. `active()` is false when the host lacks that locale.
class ScopedFoldingLocale {
public:
    ScopedFoldingLocale();
    ~ScopedFoldingLocale();
    ScopedFoldingLocale(const ScopedFoldingLocale&) = delete;
    ScopedFoldingLocale& operator=(const ScopedFoldingLocale&) = delete;

    bool active() const { return m_active; }
    const char* name() const { return m_name; }

private:
    std::string m_previous;
    const char* m_name;
    bool m_active;
};

/// Outcome of runUnprivileged().
struct ChildResult {
    bool completed = false; ///< the body returned normally
    std::string output;     ///< what the body returned, or the reason it did not
};

/// How long a child of runUnprivileged() may take before it is killed and fails.
constexpr unsigned kChildWatchdogSeconds = 300;

/// Runs `body` in a child process and brings its result text back to the parent; the child is
/// killed (and the result not completed) when it has not finished after `seconds`. With
/// `unprivileged`, a child of root switches to the user 65534 first, so that permission checks
/// apply as they do for ordinary users. On Windows the body runs on the calling thread.
ChildResult runInChild(const std::function<std::string()>& body, bool unprivileged,
                       unsigned seconds);

/// True in the child process of runInChild().
bool inChildProcess();

/// runInChild() without root rights, with the default watchdog.
ChildResult runUnprivileged(const std::function<std::string()>& body);

/// Whether the current process can override permissions (root).
bool isPrivileged();

} // namespace vxtest
