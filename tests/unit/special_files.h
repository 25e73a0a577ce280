// Things that can stand where the program expects a data file but are no
// regular file, and regular files no reader should read to their end: each
// one made at a given path, inside a scratch folder, so removing the folder
// removes it.
#pragma once

#ifdef _WIN32
#include "windows_api.h"
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace special_files {

#ifndef _WIN32
// A socket file bound at `path`; the socket itself is closed again, the
// file stays, as after a server that did not clean up.
inline void make_socket(const std::string &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    if (!bound)
        throw std::runtime_error("cannot bind a socket at " + path);
}

inline void make_fifo(const std::string &path)
{
    if (mkfifo(path.c_str(), 0644) != 0)
        throw std::runtime_error("cannot make a FIFO at " + path);
}
#endif

// The size limit docs/formats.md gives settings and text files: 1 MiB.
constexpr uint64_t DATA_FILE_LIMIT = 1048576;

struct Kind {
    const char *what;
    std::function<void(const std::string &path)> make;
};

// A plain reader blocks in open on the FIFOs, reads /dev/zero for ever,
// cannot open the socket and cannot read the directory. Windows has none
// of the others at a path of one's choosing: its devices and pipes have
// names of their own (test_regular_file_windows.cpp).
inline std::vector<Kind> kinds()
{
    return {
#ifndef _WIN32
        {"a FIFO with no writer", make_fifo},
        {"a symlink to a FIFO",
         [](const std::string &path) {
             make_fifo(path + ".fifo");
             std::filesystem::create_symlink(path + ".fifo", path);
         }},
        {"a symlink to /dev/zero", [](const std::string &path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a unix socket", make_socket},
#endif
        {"a directory", [](const std::string &path) { std::filesystem::create_directories(path); }},
    };
}

// `bytes` at `path`, then, if `size` is larger, a sparse tail of NULs up to
// `size` bytes, which takes no room on the disk.
inline void make_file(const std::string &path, const std::string &bytes, uint64_t size)
{
#ifdef _WIN32
    // Windows gives a file's tail room on the disk unless it is marked sparse.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done;
    bool written = file != INVALID_HANDLE_VALUE &&
                   DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr) &&
                   WriteFile(file, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == bytes.size();
    LARGE_INTEGER end;
    end.QuadPart = LONGLONG(size);
    if (written && size > bytes.size())
        written = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (!written)
        throw std::runtime_error("cannot write " + path);
#else
    FILE *file = fopen(path.c_str(), "wb");
    bool written = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file)
        fclose(file);
    if (!written || (size > bytes.size() && truncate(path.c_str(), off_t(size)) != 0))
        throw std::runtime_error("cannot write " + path);
#endif
}

// Regular files that a reader without a size limit would read for hours,
// for ever, or wait on: `head` (real content) then a sparse tail to 1 TiB;
// `head` padded with blanks to one byte over `limit`; under Linux a symlink
// to /proc/self/pagemap, which reports size 0 and gives bytes without end,
// and, where it can be opened (as root), a symlink to /proc/kmsg, whose
// reads wait for the kernel's next line.
inline std::vector<Kind> too_big_kinds(const std::string &head, uint64_t limit)
{
    std::vector<Kind> kinds = {
        {"a sparse file of 1 TiB after real content",
         [head](const std::string &path) { make_file(path, head, uint64_t(1) << 40); }},
        {"one byte over the size limit",
         [head, limit](const std::string &path) {
             make_file(path, head + std::string(limit + 1 - head.size(), ' '), 0);
         }},
    };
#ifndef _WIN32
    kinds.push_back(
        {"a symlink to /proc/self/pagemap",
         [](const std::string &path) { std::filesystem::create_symlink("/proc/self/pagemap", path); }});
    int kmsg = open("/proc/kmsg", O_RDONLY | O_NONBLOCK);
    if (kmsg >= 0) {
        close(kmsg);
        kinds.push_back({"a symlink to /proc/kmsg",
                         [](const std::string &path) { std::filesystem::create_symlink("/proc/kmsg", path); }});
    } else {
        printf("[ skipped  ] a symlink to /proc/kmsg: it cannot be opened here (%s)\n", strerror(errno));
    }
#endif
    return kinds;
}

}  // namespace special_files
