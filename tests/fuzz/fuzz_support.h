// Helpers shared by the settings and text fuzz targets: a private folder
// laid out like the program's working folder, where the input is written as
// the real file and loaded through the program's own open and check.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// In memory and per process, so parallel jobs never share it. A plain
// array: it must outlive the exit handler that removes the folder.
inline char fuzz_folder[64];
// The fuzzer's own working folder, open so each input can return to it.
inline int fuzz_home = -1;

inline void remove_fuzz_folder()
{
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_folder, ignored);
}

// Makes the folder with the subfolder `inner` in it. Call once, from
// LLVMFuzzerInitialize.
inline void start_fuzz_folder(const char *inner)
{
    snprintf(fuzz_folder, sizeof fuzz_folder, "/dev/shm/fuzz_files_%d", int(getpid()));
    std::error_code failed;
    std::filesystem::create_directories(std::string(fuzz_folder) + "/" + inner, failed);
    fuzz_home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (failed || fuzz_home < 0)
        abort();
    atexit(remove_fuzz_folder);
}

// Writes the input as the file `relative` in the folder.
inline void write_fuzz_file(const char *relative, const uint8_t *data, size_t size)
{
    std::string path = std::string(fuzz_folder) + "/" + relative;
    FILE *file = fopen(path.c_str(), "wb");
    if (!file || (size && fwrite(data, 1, size, file) != size) || fclose(file) != 0)
        abort();
}

// The folder is the working folder while one of these lives: the loaders
// open their files by relative paths, and the fuzzer's own are relative to
// where it was started.
struct InFuzzFolder {
    InFuzzFolder()
    {
        if (chdir(fuzz_folder) != 0)
            abort();
    }
    ~InFuzzFolder()
    {
        if (fchdir(fuzz_home) != 0)
            abort();
    }
    InFuzzFolder(const InFuzzFolder &) = delete;
    InFuzzFolder &operator=(const InFuzzFolder &) = delete;
};
