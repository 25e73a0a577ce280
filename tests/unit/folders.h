// Folders for tests that touch files: a scratch folder removed with its
// contents, and a change of working folder undone when it goes out of scope.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_folders {

// A fresh folder under the system temp folder, removed with its contents.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "unit_test_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a scratch folder");
        path = pattern;
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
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
    explicit WorkingFolder(const std::string &path)
    {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here))
            throw std::runtime_error("cannot read the working folder");
        previous_ = here;
        if (chdir(path.c_str()) != 0)
            throw std::runtime_error("cannot enter " + path);
    }
    ~WorkingFolder()
    {
        if (chdir(previous_.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << previous_;
    }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

private:
    std::string previous_;
};

}  // namespace test_folders
