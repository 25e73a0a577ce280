// Folders for tests that touch files: a scratch folder removed with its
// contents, and a change of working folder undone when it goes out of scope.
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>  // _getpid
#else
#include <unistd.h>  // getpid
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

#include "windows_api.h"

namespace test_folders {

inline int this_process()
{
#ifdef _WIN32
    return _getpid();
#else
    return getpid();
#endif
}

// The scratch folders not removed yet, each with the process that made it.
// A death test's child ends by exit, leaving no scope to remove what it
// made; on Windows the child runs the test again from its start and so
// makes folders of its own, which go when it exits. A forked child holds
// its parent's list and leaves those alone.
class LiveFolders {
public:
    ~LiveFolders()
    {
        std::error_code ignored;
        // A process cannot remove the folder it stands in on Windows.
        std::filesystem::current_path(std::filesystem::temp_directory_path(ignored), ignored);
        for (const auto &[path, maker] : made)
            if (maker == this_process())
                std::filesystem::remove_all(path, ignored);
    }
    std::map<std::string, int> made;
};

inline LiveFolders live_folders;

// A fresh folder under the system temp folder, removed with its contents.
class ScratchDir {
public:
    ScratchDir()
    {
        const std::filesystem::path temp = std::filesystem::temp_directory_path();
        const std::string stem = "unit_test_" + std::to_string(this_process()) + "_";
        // Taken: one of this process's, or left by an earlier one of the same number.
        for (int n = 0; path.empty(); n++)
            if (std::filesystem::create_directory(temp / (stem + std::to_string(n))))
                path = (temp / (stem + std::to_string(n))).string();
        live_folders.made[path] = this_process();
    }
    ~ScratchDir()
    {
        std::filesystem::remove_all(path);
        live_folders.made.erase(path);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string file(const std::string &name) const { return path + "/" + name; }

    std::string path;
};

// Makes `path` the working folder for the life of the object. A test that
// removes the folder it stands in would otherwise leave every later test in
// the process without a working folder.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string &path) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingFolder()
    {
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        if (error)
            ADD_FAILURE() << "cannot return to " << previous_ << ": " << error.message();
    }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
    std::filesystem::path previous_;
};

// A symbolic link at `link` to `target`, a path relative to the link's
// folder with '/' between names. False where none can be made: Windows
// asks for developer mode or the right to make them, and Wine reports
// making one but makes none.
inline bool make_symlink(const std::string &target, const std::string &link)
{
#ifdef _WIN32
    std::string windows_target = target;
    std::replace(windows_target.begin(), windows_target.end(), '/', '\\');
    if (CreateSymbolicLinkA(link.c_str(), windows_target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        return GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (GetLastError() == ERROR_PRIVILEGE_NOT_HELD)
        return false;
    throw std::runtime_error("cannot make a symbolic link at " + link);
#else
    std::filesystem::create_symlink(target, link);
    return true;
#endif
}

}  // namespace test_folders
