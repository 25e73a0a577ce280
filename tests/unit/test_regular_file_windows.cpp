// What the opener of data files refuses on Windows, and the reason the image
// reader's line gives for it; the settings and text readers open through the
// same call. Windows' devices and pipes have names of their own, where the
// POSIX ones can stand at any path (special_files.h).
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "images/image_file.h"
#include "text_fixtures.h"
#include "windows_api.h"

namespace {

TEST(WindowsDataFile, DevicesPipesAndHeldFilesAreRefusedWithTheirReason)
{
    text_fixtures::ScratchDir dir;
    const std::string pipe = "\\\\.\\pipe\\unit_test_" + std::to_string(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::string held = dir.file("held.bmp");
    test_files::write_file(held, "BM");
    // As another program that shares the file with none holds it.
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const struct {
        const char *what;
        std::string path;
        const char *reason;
    } cases[] = {
        {"the null device", "NUL", "not a regular file"},
        {"the console, which a window program has none of", "CON", "not a regular file"},
        {"a serial port, there or not", "COM1", "not a regular file"},
        {"a printer port, there or not", "LPT1", "not a regular file"},
        {"a device name with an extension, in a folder", dir.file("nul.bmp"), "not a regular file"},
        {"a named pipe whose server waits", pipe, "not a regular file"},
        {"a volume", "\\\\.\\C:", "not a regular file"},
        {"a file held without sharing", held, "no permission to read it"},
        {"a file in a missing folder", dir.file("gone/picture.bmp"), "no such file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(load_checked_image(c.path, IMAGE_BMP), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Cannot load the image " + c.path + ": " + c.reason + ".\n");
    }
    // Refused unopened: the pipe's one instance still waits for its own client.
    HANDLE client = CreateFileA(pipe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(client, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    if (client != INVALID_HANDLE_VALUE)
        CloseHandle(client);
    CloseHandle(holder);
    CloseHandle(server);
}

}  // namespace
#endif
