// Things that can stand where the program expects a data file but are no
// regular file: each one made at a given path, inside a scratch folder, so
// removing the folder removes it.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace special_files {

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

struct Kind {
    const char *what;
    std::function<void(const std::string &path)> make;
};

// A plain reader blocks in open on the FIFOs, reads /dev/zero for ever,
// cannot open the socket and cannot read the directory.
inline std::vector<Kind> kinds()
{
    return {
        {"a FIFO with no writer", make_fifo},
        {"a symlink to a FIFO",
         [](const std::string &path) {
             make_fifo(path + ".fifo");
             std::filesystem::create_symlink(path + ".fifo", path);
         }},
        {"a symlink to /dev/zero", [](const std::string &path) { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a unix socket", make_socket},
        {"a directory", [](const std::string &path) { std::filesystem::create_directories(path); }},
    };
}

}  // namespace special_files
