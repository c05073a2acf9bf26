/*
 * Gives tests real folders and files on disk, a temporary character locale, and child processes
 * whose result text comes back through a pipe. TempDir stores its folder in both library and
 * native form, and conversions between the two go through detail::toNative and detail::fromNative.
 * On POSIX, runInChild forks; the child sends its text and exit status, and the parent reads to
 * the end of the pipe before it reaps the child. The Windows branch runs the same body inside the
 * calling process.
 */
#include "support/TestSupport.h"

#include "internal/NativePath.h"

#include <VxUUID.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <iterator>
#include <stdexcept>

#if !defined(_WIN32)
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace bfs = boost::filesystem;
namespace detail = Tavrin::Voxmere::Foundation::detail;

namespace vxtest {

namespace {

// Set only after fork(), in the child's own copy of memory, so the parent keeps reading false.
bool g_inChild = false;

// The root is opened up first because the iterator has to list it. Each folder then gets its mode
// before increment() descends into it, so a folder that a test locked can still be entered.
void restoreWriteAccess(const bfs::path& root) {
    boost::system::error_code ec;
    bfs::permissions(root, bfs::perms::all_all, ec);
    for (bfs::recursive_directory_iterator
             it(root, bfs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        // permissions() follows links, so links are skipped to leave the mode of their targets,
        // perhaps outside the tree, unchanged.
        if (it->symlink_status(ec).type() != bfs::symlink_file)
            bfs::permissions(it->path(), bfs::perms::all_all, ec);
    }
}

} // namespace

TempDir::TempDir() {
    const bfs::path base = bfs::temp_directory_path();
    const Tavrin::Voxmere::Foundation::VxUUID id;
    const bfs::path folder =
        base / (std::string("vxtest-") + static_cast<const char*>(VxString(id.getWString())));
    bfs::create_directories(folder);
    // The umask narrows the mode that create_directories gives (022 leaves 755), so full access is
    // set explicitly.
    bfs::permissions(folder, bfs::perms::all_all);
    m_native = folder.string();
    m_path = detail::fromNative(folder);
}

namespace {

/// The folder as the clean-up hands it to the system. On Windows that is the "\\?\" form, so
/// that the paths built below it reach Windows prefixed however long they get (the tests make
/// trees far beyond MAX_PATH).
bfs::path cleanupRoot(const std::string& native) {
#if defined(_WIN32)
    // Windows takes a "\\?\" path literally, without resolving relative parts or turning "/" into
    // "\", so both are done before the prefix is added.
    bfs::path root = bfs::absolute(bfs::path(native));
    root.make_preferred();
    return bfs::path(L"\\\\?\\" + root.wstring());
#else
    return bfs::path(native);
#endif
}

} // namespace

TempDir::~TempDir() {
    boost::system::error_code ec;
    const bfs::path root = cleanupRoot(m_native);
    restoreWriteAccess(root);
    // Filesystem errors land in `ec`, since an exception leaving a destructor would end the
    // program.
    bfs::remove_all(root, ec);
}

VxString TempDir::operator/(const wchar_t* relative) const {
    return VxFileSystem::combine(m_path, relative);
}

std::string TempDir::native(const std::string& relative) const {
    return relative.empty() ? m_native : m_native + "/" + relative;
}

VxString TempDir::file(const wchar_t* relative, const std::string& content) const {
    const VxString path = *this / relative;
    writeNativeFile(nativeOf(path), content);
    return path;
}

VxString TempDir::folder(const wchar_t* relative) const {
    const VxString path = *this / relative;
    bfs::create_directories(detail::toNative(path));
    return path;
}

void writeNativeFile(const std::string& nativePath, const std::string& content) {
    const bfs::path path(nativePath);
    // A bare file name has an empty parent path, which names no folder to create.
    if (path.has_parent_path())
        bfs::create_directories(path.parent_path());
    std::ofstream stream;
    detail::openOutput(stream, path, std::ios::out | std::ios::binary);
    stream << content;
    if (!stream)
        throw std::runtime_error("cannot write " + nativePath);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readNativeFile(const std::string& nativePath) {
    bfs::ifstream stream(bfs::path(nativePath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::string nativeOf(const VxString& path) {
    return detail::toNative(path).string();
}

VxString fromNativePath(const std::string& nativePath) {
    return detail::fromNative(bfs::path(nativePath));
}

// Members are initialised in the order of their declaration: the old name is read before
// m_active's initialiser changes the locale. It is copied into a string because a later
// setlocale() may overwrite the buffer it came from. The locale belongs to the whole process, so
// other threads see the change too.
ScopedFoldingLocale::ScopedFoldingLocale()
    : m_previous(std::setlocale(LC_CTYPE, nullptr)),
#if defined(_WIN32)
      m_name(".1252"),
#else
      m_name("C.UTF-8"),
#endif
      m_active(std::setlocale(LC_CTYPE, m_name) != nullptr) {
}

ScopedFoldingLocale::~ScopedFoldingLocale() {
    std::setlocale(LC_CTYPE, m_previous.c_str());
}

std::vector<std::wstring> texts(const VxBuffer<VxString>& list) {
    std::vector<std::wstring> all;
    for (const VxString& item : list)
        all.emplace_back(item.view());
    return all;
}

std::vector<std::wstring> sorted(const VxBuffer<VxString>& list) {
    std::vector<std::wstring> all = texts(list);
    std::sort(all.begin(), all.end());
    return all;
}

bool inChildProcess() {
    return g_inChild;
}

#if !defined(_WIN32)

bool isPrivileged() {
    return ::geteuid() == 0;
}

ChildResult runInChild(const std::function<std::string()>& body, bool unprivileged,
                       unsigned seconds) {
    int channel[2];
    if (::pipe(channel) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        g_inChild = true;
        ::close(channel[0]);
        std::string message;
        int status = 0;
        // The order matters: once setuid() has given up root, the process may no longer change its
        // groups. If a step fails, the body does not run at all.
        if (unprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            message = std::string("cannot drop root rights: ") + std::strerror(errno);
            status = 2;
        } else {
            // Nothing may be thrown past this point, or the child would unwind into its copy of
            // the parent's callers and carry on as a second test run.
            try {
                message = body();
            } catch (const std::exception& error) {
                message = std::string("exception: ") + error.what();
                status = 1;
            } catch (...) {
                message = "exception of unknown type";
                status = 1;
            }
        }
        std::size_t written = 0;
        // write() may take only part of a long message, so the loop goes on from the first unsent
        // byte.
        while (written < message.size()) {
            const ssize_t n =
                ::write(channel[1], message.data() + written, message.size() - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        ::close(channel[1]);
        ::_exit(status);
    }
    ::close(channel[1]);
    ChildResult result;
    pollfd watch{channel[0], POLLIN, 0};
    unsigned waited = 0;
    char buffer[4096];
    bool ended = false;
    while (!ended) {
        const int ready = ::poll(&watch, 1, 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            // Each poll that times out adds one second. The child writes only after its body has
            // ended, so this silence measures the body: with `seconds` at 300, the 300th silent
            // second kills it.
            if (++waited >= seconds) {
                ::kill(child, SIGKILL);
                result.output +=
                    " (killed by the watchdog after " + std::to_string(seconds) + " s)";
                break;
            }
            continue;
        }
        // Zero means end of file, which comes only once no write end is open; that is why the
        // parent closed its own copy first. Reading before waitpid() also lets a message larger
        // than the pipe's buffer through.
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        else
            ended = true;
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // `ended` stays false after a watchdog kill, and the statuses 1 (exception) and 2 (rights not
    // dropped) fail the last test.
    result.completed = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended && !WIFEXITED(status))
        result.output += " (child ended abnormally)";
    return result;
}

ChildResult runUnprivileged(const std::function<std::string()>& body) {
    return runInChild(body, true, kChildWatchdogSeconds);
}

#else

bool isPrivileged() {
    return false;
}

// Without a separate process there is no watchdog, and inChildProcess() stays false while the body
// runs.
ChildResult runInChild(const std::function<std::string()>& body, bool, unsigned) {
    ChildResult result;
    try {
        result.output = body();
        result.completed = true;
    } catch (const std::exception& error) {
        result.output = std::string("exception: ") + error.what();
    }
    return result;
}

ChildResult runUnprivileged(const std::function<std::string()>& body) {
    return runInChild(body, true, kChildWatchdogSeconds);
}

#endif

} // namespace vxtest
