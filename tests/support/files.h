// Whole files read and written unchanged, in binary, for the unit and the
// end-to-end tests alike.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace test_files {

// The whole file's bytes, or nullopt if it cannot be opened or read.
inline std::optional<std::string> try_read_file(const std::string &path)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        return std::nullopt;
    return bytes;
}

// The whole file's bytes; empty if it cannot be read, as a process's /proc
// file once the process has gone.
inline std::string read_file(const std::string &path)
{
    return try_read_file(path).value_or("");
}

// The whole file's bytes, for a file the test cannot do without (a shipped
// picture, a fixture): throws if it cannot be read, so that a missing one
// fails the test instead of passing as an empty file.
inline std::string read_required_file(const std::string &path)
{
    std::optional<std::string> bytes = try_read_file(path);
    if (!bytes)
        throw std::runtime_error("cannot read " + path);
    return *bytes;
}

// Writes `bytes` to `path` unchanged, making its folders first; throws if
// it cannot.
inline void write_file(const std::string &path, const std::string &bytes)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder);
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path);
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (fclose(file) != 0 || !written)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace test_files
