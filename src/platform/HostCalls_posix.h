// Which calls beyond POSIX the POSIX files make. VX_LINUX_CALLS is 1 on Linux, where they use
// Linux's own calls (copy_file_range, sendfile, FICLONE, O_TMPFILE, O_PATH, fallocate, the
// extended attributes, renameat2, sched_getaffinity, fdatasync), and 0 on every other POSIX
// system, where each has a portable fallback. A Linux build made with VX_PORTABLE_POSIX (the
// CMake option of that name, which also picks the readdir folder reader of
// FolderEntries_posix.h) takes the fallbacks too, so that they are built and tested here.
#pragma once

#if defined(__linux__) && !defined(VX_PORTABLE_POSIX)
#define VX_LINUX_CALLS 1
#else
#define VX_LINUX_CALLS 0
#endif
