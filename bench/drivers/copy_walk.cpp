// copy_walk SOURCE TARGET: the plainest tree copy a program can make on Linux, for the
// whole-process comparisons: getdents64 relative to open folders, d_type, mkdirat, and
// copy_file_range between descriptors. No links followed, no guards, no error recovery.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies one tree by recursion over pairs of open folder descriptors: main opens the source and
// creates the target, copyFolder reads a folder and recreates its entries, and copyFile moves the
// bytes. An entry that cannot be opened or copied clears this flag and the walk goes on with the
// next one, so main prints a single verdict at the end.
bool g_ok = true;

void copyFile(int from, int to, const char* name) {
    const int in = ::openat(from, name, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        g_ok = false;
        return;
    }
    struct stat st;
    ::fstat(in, &st);
    // O_EXCL makes a name already present in the target a failure instead of overwriting it. The
    // mask keeps the nine permission bits, so a mode of 0104755 becomes 0755 before the umask
    // applies.
    const int out = ::openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        g_ok = false;
        ::close(in);
        return;
    }
    ssize_t n;
    // With null offsets both descriptors advance by what was copied, so each call continues where
    // the last one stopped, at most 1 GiB at a time; 0 means the end of the file.
    while ((n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0)) > 0) {
    }
    if (n < 0)
        g_ok = false;
    ::close(in);
    ::close(out);
}

void copyFolder(int from, int to) {
    // The read buffer is static and shared by all levels of the recursion, so names and types are
    // copied out in full before a subfolder is entered and overwrites it.
    std::vector<std::pair<std::string, unsigned char>> entries;
    alignas(8) static char buffer[64 * 1024];
    ssize_t n;
    while ((n = ::getdents64(from, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            entries.emplace_back(name, entry->d_type);
        }
    }
    for (const auto& [name, type] : entries) {
        if (type == DT_REG) {
            copyFile(from, to, name.c_str());
        } else if (type == DT_DIR) {
            const int sub = ::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::mkdirat(to, name.c_str(), 0777);
            const int subTo = ::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0 && subTo >= 0)
                copyFolder(sub, subTo);
            else
                g_ok = false;
            if (sub >= 0)
                ::close(sub);
            if (subTo >= 0)
                ::close(subTo);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: copy_walk SOURCE TARGET\n");
        return 2;
    }
    const int from = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (from < 0 || ::mkdir(argv[2], 0777) != 0)
        return 1;
    const int to = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (to < 0)
        return 1;
    copyFolder(from, to);
    std::puts(g_ok ? "1" : "0");
    return 0;
}
