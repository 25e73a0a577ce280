// Opening data files that must be regular files: Windows.
#include "platform/regular_file.h"

#include <fcntl.h>  // _O_RDONLY, _O_BINARY
#include <io.h>     // _open_osfhandle, _close
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <limits>  // no limit for open_regular_file
#include <string>

namespace {

// Whether `path` names something in the device namespace: the DOS device
// names (CON, NUL, COM1, PRN, also with an extension or in a folder),
// pipes and volumes. None is opened: a pipe's server would take the
// opening for its one client, a serial port would change its lines, and
// the console or a missing port would fail with a reason of its own.
bool names_a_device(const char *path)
{
    DWORD size = GetFullPathNameA(path, 0, nullptr, nullptr);
    if (size == 0)
        return false;
    std::string full(size, '\0');
    DWORD length = GetFullPathNameA(path, size, full.data(), nullptr);
    return length > 0 && length < size && full.compare(0, 4, "\\\\.\\") == 0;
}

// Windows says "not found" also where a folder on the path is a file; POSIX
// tells that apart as ENOTDIR, and so the same reason is shown for it.
int missing_file_errno(const char *path)
{
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    while (!folder.empty()) {
        DWORD attributes = GetFileAttributesA(folder.string().c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return attributes & FILE_ATTRIBUTE_DIRECTORY ? ENOENT : ENOTDIR;
        std::filesystem::path above = folder.parent_path();
        if (above == folder)
            break;
        folder = above;
    }
    return ENOENT;
}

// The errno the POSIX build would have left for the same failure to open
// `path`, so the same reason is shown for the same file.
int errno_of(DWORD error, const char *path)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return missing_file_errno(path);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

}  // namespace

FILE *open_regular_file(const char *path)
{
    return open_regular_file_at_most(path, std::numeric_limits<off_t>::max());
}

FILE *open_regular_file_at_most(const char *path, off_t max_bytes)
{
    if (names_a_device(path))
        return nullptr;
    // Shared for writing and deleting too, as a POSIX open is: a picture an
    // image editor still has open is read all the same. Backup semantics
    // let a folder open, so it is refused as "not a regular file" below
    // rather than as a permission fault. The handle is not inherited.
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError(), path);
        return nullptr;
    }
    // Devices and pipes reached some other way are refused too: reading
    // them could wait for ever. The checks are made on the opened handle.
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER size;
    bool ok = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
              !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && GetFileSizeEx(handle, &size) &&
              size.QuadPart <= static_cast<long long>(max_bytes);
    int fd = ok ? _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY) : -1;
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    // From here the descriptor owns the handle.
    FILE *file = _fdopen(fd, "rb");
    if (!file)
        _close(fd);
    return file;
}
