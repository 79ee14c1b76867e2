// The run-time's file-status query, on Windows paths.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "kernel32/winpath.h"

extern "C" int _stat(const char* path, struct _stat* buffer) {
    if (path == nullptr || buffer == nullptr) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (::stat(winpath::ToHost(path).c_str(), &st) != 0) return -1;  // errno as the host set it
    std::memset(buffer, 0, sizeof *buffer);
    unsigned short mode = 0;
    if (S_ISDIR(st.st_mode)) mode = _S_IFDIR | 0x0040;  // folders are "executable" on the platform
    else if (S_ISREG(st.st_mode)) mode = _S_IFREG;
    else if (S_ISCHR(st.st_mode)) mode = 0x2000;      // a character device
    else if (S_ISFIFO(st.st_mode)) mode = 0x1000;     // a pipe
    mode |= 0x0100;                                   // readable
    if (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) mode |= 0x0080;
    buffer->st_dev = static_cast<unsigned int>(st.st_dev);
    buffer->st_ino = static_cast<unsigned short>(st.st_ino);
    buffer->st_mode = mode;
    buffer->st_nlink = static_cast<short>(st.st_nlink);
    buffer->st_rdev = static_cast<unsigned int>(st.st_rdev);
    buffer->st_size = static_cast<long>(st.st_size);
    return 0;
}
