// The media error of a file that could not be opened or looked at, from the
// host's own error number: gone (no such file, or no such folder on the way)
// is MCIERR_FILE_NOT_FOUND; there but barred (a file or folder that may not
// be read) or any other failure is MCIERR_FILE_READ.
#pragma once

#include <mmsystem.h>

#include <cerrno>

namespace winmm {

inline MCIERROR FileOpenError(int hostErrno) {
    switch (hostErrno) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return MCIERR_FILE_NOT_FOUND;
        default:
            return MCIERR_FILE_READ;
    }
}

}  // namespace winmm
