// The run-time's file-status query on Windows paths, beside the host's own
// declarations (which the rest of the stand-in uses).
#ifndef VELMORA_PLATFORM_SYS_STAT_H
#define VELMORA_PLATFORM_SYS_STAT_H

#include_next <sys/stat.h>

#ifndef _S_IFMT
#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFREG 0x8000
#endif

struct _stat {
    unsigned int st_dev;
    unsigned short st_ino;
    unsigned short st_mode;
    short st_nlink;
    short st_uid;
    short st_gid;
    unsigned int st_rdev;
    long st_size;
};

#ifdef __cplusplus
extern "C"
#endif
int _stat(const char* path, struct _stat* buffer);

#endif
