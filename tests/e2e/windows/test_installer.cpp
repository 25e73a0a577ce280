// The Windows installer that package.sh windows wrote, as a user meets it
// under Wine: a silent install for the current user puts the program, its
// Start-menu entry and its entry in the list of programs in place; the
// entry starts the editor in its folder; installing again keeps a settings
// file the user changed; the silent uninstall named in the registry takes
// it all away.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "expected.h"
#include "harness.h"
#include "windows/wine.h"

namespace fs = std::filesystem;

namespace {

const char *const UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BrindlewickMapEditor";
const char *const PROGRAM_NAME = "Brindlewick Map Editor";
// Generous: Wine starts its services with the first program of a session.
constexpr int INSTALL_MS = 60000;
// The uninstaller returns at once and works on from a copy in the temp folder.
constexpr int UNINSTALL_MS = 30000;

std::string without_cr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

void write_bytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class WindowsInstaller : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/brindlewick-installer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        // A server left from an earlier test keeps that test's display.
        end_wine_server();
        ASSERT_TRUE(fs::is_regular_file(WINDOWS_INSTALLER)) << WINDOWS_INSTALLER << ": run ./package.sh windows first";
    }

    // Whatever a failed test left installed goes, so the next one starts
    // from a prefix without the program.
    void TearDown() override
    {
        // An editor a failed test left running, or its message box, ends
        // first: the uninstaller could not remove its program file.
        if (x.window_of_class("map_editor.exe"))
            end_wine_server();
        if (user.empty())
            user = user_folder();
        if (!user.empty() && fs::exists(install_folder() / "uninstall.exe"))
            uninstall();
        if (!user.empty()) {
            std::error_code ignored;
            fs::remove_all(install_folder(), ignored);
            fs::remove(shortcut(), ignored);
        }
        wine({"reg", "delete", UNINSTALL_KEY, "/f"});
        settle();
        fs::remove_all(work);
    }

    // Runs `args` (a Windows program and its arguments) with Wine in the
    // test run's prefix, from the test's own folder, and waits for its end.
    // Its exit status, or -1 (a failed test) if it runs on.
    int wine(const std::vector<std::string> &args, std::string *output = nullptr)
    {
        std::vector<std::string> with_prefix = {WINE_PREFIX_DIR};
        with_prefix.insert(with_prefix.end(), args.begin(), args.end());
        ProgramRun run = start_process(WINE_RUN, with_prefix, work.string(), (work / "wine_output.txt").string(),
                                       x.display_name(), {});
        if (!run.wait_exit(INSTALL_MS)) {
            ADD_FAILURE() << args[0] << " still runs; output:\n" << run.output();
            return -1;
        }
        if (output)
            *output = run.output();
        return *run.exit_status;
    }

    void install()
    {
        ASSERT_EQ(wine({WINDOWS_INSTALLER, "/S"}), 0);
        user = user_folder();
        ASSERT_FALSE(user.empty()) << "no user folder in " << WINE_PREFIX_DIR << "/drive_c/users";
    }

    // The uninstall the list of programs offers without questions, as the
    // registry names it; it returns at once, its copy deletes the folder.
    void uninstall()
    {
        std::map<std::string, std::string> key = uninstall_key();
        const std::string &command = key["QuietUninstallString"];
        size_t end = command.find('"', 1);
        ASSERT_TRUE(command.size() > 1 && command[0] == '"' && end != std::string::npos) << command;
        ASSERT_EQ(command.substr(end + 1), " /S");
        ASSERT_EQ(wine({command.substr(1, end - 1), "/S"}), 0);
        ASSERT_TRUE(wait_until([&] { return !fs::exists(install_folder()); }, UNINSTALL_MS))
            << "the program's folder is still there:\n"
            << listing(install_folder());
    }

    // The user's folder in the prefix, drive_c/users/<name> beside Public,
    // as Wine made it; empty while there is none.
    static fs::path user_folder()
    {
        std::error_code ignored;
        for (const fs::directory_entry &entry :
             fs::directory_iterator(fs::path(WINE_PREFIX_DIR) / "drive_c/users", ignored))
            if (entry.is_directory() && entry.path().filename() != "Public")
                return entry.path();
        return {};
    }

    fs::path install_folder() const { return user / "AppData/Local/Programs" / PROGRAM_NAME; }
    fs::path shortcut() const
    {
        return user / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs" / (std::string(PROGRAM_NAME) + ".lnk");
    }

    // The path as Windows programs in the prefix see it: C:\users\...
    static std::string windows_path(const fs::path &path)
    {
        std::string relative = path.lexically_relative(fs::path(WINE_PREFIX_DIR) / "drive_c").string();
        std::replace(relative.begin(), relative.end(), '/', '\\');
        return "C:\\" + relative;
    }

    // The uninstall key's values (REG_DWORDs as 0x...), read live through
    // reg.exe; empty if the key is not there.
    std::map<std::string, std::string> uninstall_key()
    {
        std::string output;
        std::map<std::string, std::string> values;
        if (wine({"reg", "query", UNINSTALL_KEY}, &output) != 0)
            return values;
        // "    Name    REG_SZ    value", the fields four spaces apart.
        std::istringstream in(without_cr(output));
        std::string line;
        const std::string gap = "    ";
        while (std::getline(in, line)) {
            size_t type = line.find(gap + "REG_", gap.size());
            if (line.compare(0, gap.size(), gap) != 0 || type == std::string::npos)
                continue;
            size_t value = line.find(gap, type + gap.size());
            values[line.substr(gap.size(), type - gap.size())] =
                value == std::string::npos ? "" : line.substr(value + gap.size());
        }
        return values;
    }

    // Waits until every Wine process of the prefix has ended, and the
    // server with them, ending them if they do not; then removes the
    // uninstaller copies the temp folder kept.
    void settle()
    {
        const std::vector<std::string> args = {std::string("WINEPREFIX=") + WINE_PREFIX_DIR, "wineserver", "-w"};
        ProgramRun server = start_process("/usr/bin/env", args, "/", "/dev/null", "", {});
        if (!server.wait_exit(INSTALL_MS)) {
            ADD_FAILURE() << "Wine processes still run in the prefix";
            end_wine_server();
        }
        std::error_code ignored;
        if (user.empty() || !fs::is_directory(user / "Temp"))
            return;
        for (const fs::directory_entry &entry : fs::directory_iterator(user / "Temp"))
            if (entry.path().filename().string().rfind("~nsu", 0) == 0)
                fs::remove_all(entry.path(), ignored);
    }

    static std::string listing(const fs::path &folder)
    {
        std::string text;
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored))
            text += "  " + it->path().lexically_relative(folder).string() + "\n";
        return text;
    }

    XSession x{WINE_SCREEN_W, WINE_SCREEN_H};
    fs::path work;  // the test's own folder: Wine's output and working folder
    fs::path user;  // drive_c/users/<name> in the prefix, once known
};

TEST_F(WindowsInstaller, SilentInstallForTheUserStartsFromTheStartMenuAndUninstallsWithoutATrace)
{
    ASSERT_NO_FATAL_FAILURE(install());
    const fs::path folder = install_folder();

    // The program beside its pictures and texts, byte for byte, and the
    // shipped settings as the user's file.
    EXPECT_TRUE(fs::is_regular_file(folder / "map_editor.exe")) << listing(folder);
    EXPECT_TRUE(fs::is_regular_file(folder / "README.txt")) << listing(folder);
    const fs::path system = fs::path(GAME_DIR) / "system";
    int shipped = 0;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(system)) {
        if (!entry.is_regular_file())
            continue;
        shipped++;
        fs::path installed = folder / "system" / entry.path().lexically_relative(system);
        EXPECT_TRUE(read_file(installed.string()) == read_file(entry.path().string()))
            << installed << " is missing or differs from " << entry.path();
    }
    EXPECT_GT(shipped, 0);
    EXPECT_EQ(without_cr(read_file((folder / "data/settings.ini").string())),
              read_file(std::string(GAME_DIR) + "/data/settings.ini"));

    // The entry in the list of programs.
    std::map<std::string, std::string> key = uninstall_key();
    const std::string location = windows_path(folder);
    const std::map<std::string, std::string> expected = {
        {"DisplayName", PROGRAM_NAME},
        {"DisplayVersion", PROGRAM_VERSION},
        {"DisplayIcon", location + "\\map_editor.exe,0"},
        {"Publisher", "The Brindlewick map editor developers"},
        {"InstallLocation", location},
        {"UninstallString", "\"" + location + "\\uninstall.exe\""},
        {"QuietUninstallString", "\"" + location + "\\uninstall.exe\" /S"},
        {"NoModify", "0x1"},
        {"NoRepair", "0x1"},
    };
    for (const auto &[name, value] : expected)
        EXPECT_EQ(key[name], value) << name;
    uintmax_t bytes = 0;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    EXPECT_NEAR(std::stoul(key["EstimatedSize"], nullptr, 16), bytes / 1024.0, 1) << "EstimatedSize, KiB";

    // The Start-menu entry, started as Explorer starts it, from another
    // folder: the editor finds its settings (windowed, no language), its
    // pictures and its English texts in its own folder.
    ASSERT_TRUE(fs::is_regular_file(shortcut())) << shortcut();
    write_bytes(folder / "data/settings.ini", NO_LANGUAGE);
    ProgramRun run = start_process(WINE_RUN, {WINE_PREFIX_DIR, "start", "/unix", shortcut().string()}, work.string(),
                                   (work / "start_output.txt").string(), x.display_name(),
                                   {"WINEDEBUG=-all,trace+msgbox"});
    // start hands the shortcut to the shell and returns: the editor's
    // status does not come back through it.
    ASSERT_TRUE(run.wait_exit(INSTALL_MS));
    EXPECT_EQ(run.exit_status, 0) << run.output();
    ASSERT_TRUE(follow_wine_window(x, run));
    ASSERT_TRUE(wait_for_language_screen(x, run));
    ASSERT_TRUE(point_at(x, ENGLISH_BUTTON.centre_x(), ENGLISH_BUTTON.centre_y()));
    x.click(1);
    ASSERT_TRUE(x.wait_for_cursor_at(REST_X, REST_Y)) << "no editor after English";
    ASSERT_TRUE(quit_through_menu(x, run));
    EXPECT_TRUE(wait_until([&] { return x.program_window() == 0; }, EXIT_MS)) << "the window stays after Quit";

    ASSERT_NO_FATAL_FAILURE(uninstall());
    EXPECT_FALSE(fs::exists(shortcut())) << shortcut();
    EXPECT_TRUE(uninstall_key().empty()) << UNINSTALL_KEY << " is still there";
}

// An install over an existing one, from each state the settings file can be
// in: what settings.ini holds afterwards. The installer keeps a copy of the
// defaults it shipped in settings.default.ini.
struct Upgrade {
    const char *name;
    const char *settings;  // settings.ini before; nullptr: none
    const char *record;    // settings.default.ini before; nullptr: none, "": as installed
    bool kept;             // settings.ini afterwards: as before, or the shipped one
};

const char *const USER_SETTINGS = "WindowedMode ON\nLanguage SW\n";
const char *const OLDER_DEFAULTS = "WindowedMode OFF\n";

const Upgrade UPGRADES[] = {
    {"changed by the user", USER_SETTINGS, "", true},
    {"still the last install's defaults", OLDER_DEFAULTS, OLDER_DEFAULTS, false},
    {"deleted", nullptr, "", false},
    {"without a record of the defaults", OLDER_DEFAULTS, nullptr, true},
};

TEST_F(WindowsInstaller, InstallingAgainKeepsSettingsTheUserChangedAndRenewsTheDefaults)
{
    ASSERT_NO_FATAL_FAILURE(install());
    const fs::path data = install_folder() / "data";
    const std::string shipped = read_file((data / "settings.ini").string());
    ASSERT_FALSE(shipped.empty());
    EXPECT_EQ(read_file((data / "settings.default.ini").string()), shipped);

    for (const Upgrade &upgrade : UPGRADES) {
        SCOPED_TRACE(upgrade.name);
        fs::remove(data / "settings.ini");
        if (upgrade.settings)
            write_bytes(data / "settings.ini", upgrade.settings);
        if (!upgrade.record)
            fs::remove(data / "settings.default.ini");
        else if (*upgrade.record)
            write_bytes(data / "settings.default.ini", upgrade.record);
        ASSERT_NO_FATAL_FAILURE(install());
        EXPECT_EQ(read_file((data / "settings.ini").string()), upgrade.kept ? upgrade.settings : shipped);
        EXPECT_EQ(read_file((data / "settings.default.ini").string()), shipped);
        EXPECT_TRUE(fs::is_regular_file(install_folder() / "map_editor.exe"));
    }

    // The uninstall takes the user's settings with the folder.
    ASSERT_STRNE(read_file((data / "settings.ini").string()).c_str(), shipped.c_str());
    ASSERT_NO_FATAL_FAILURE(uninstall());
    EXPECT_TRUE(uninstall_key().empty()) << UNINSTALL_KEY << " is still there";
}

}  // namespace
