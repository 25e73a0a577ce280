// The Debian package as a user meets it: its launcher, unpacked from the
// .deb that package.sh wrote, gives each user a folder of their own with a
// copy of the default settings and a link to the installed pictures, and
// starts the editor there.
#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/shared.h"
#include "expected.h"
#include "files.h"
#include "harness.h"

namespace fs = std::filesystem;

namespace {

using test_files::write_file;

const char *const NAME = "brindlewick-map-editor";
const char *const USER_SETTINGS = "WindowedMode ON\nLanguage EN\n";
constexpr int CAPTION_FREE_W = 48;  // the menu button's left end, where no caption reaches

int run_quietly(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// A user's environment for the launcher: "NAME=value" to set, "NAME" alone
// to unset.
using Environment = std::vector<std::string>;

// Starts the launcher with the given environment (and an argument, which
// it must pass on) on the display, or with no DISPLAY when it is empty.
ProgramRun start_launcher(const fs::path &launcher, const std::string &display, const Environment &env,
                          const fs::path &output)
{
    return start_process(launcher.string(), {"--an argument"}, "/", output.string(), display, env);
}

// Whether the screen's `area` comes to show `expected` there.
bool shows(XSession &x, const Screenshot &expected, const Rect &area, const std::string &what)
{
    return wait_for_screen(x, what, [&] { return differences_on_screen(x, expected, area); }, WAIT_MS);
}

// A button picture of the unpacked package drawn where the program puts it.
Screenshot button_at(const fs::path &buttons, const std::string &picture, const Rect &button)
{
    BITMAP *image = load_bitmap((buttons / (picture + ".png")).c_str(), nullptr);
    if (!image)
        ADD_FAILURE() << "cannot load " << picture << " from " << buttons;
    Screenshot shot = draw_expected([&] {
        if (image)
            draw_sprite(back_buffer, image, button.x, button.y);
    });
    if (image)
        destroy_bitmap(image);
    return shot;
}

// One unpacked package for every test; each test has its own home folder.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/brindlewick-package-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top_ = pattern;
        // Spaces in both paths: the launcher must quote everything.
        root_ = top_ / "unpacked root";
        fs::create_directories(root_);
        ASSERT_TRUE(fs::exists(PACKAGE_DEB)) << PACKAGE_DEB << " is missing: run ./package.sh first";
        ASSERT_EQ(run_quietly("dpkg-deb -x '" + std::string(PACKAGE_DEB) + "' '" + root_.string() + "'"), 0);
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(top_, ignored);
    }

    void SetUp() override
    {
        ASSERT_FALSE(top_.empty());
        home = top_ / ("home of " + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(home);
    }

    fs::path launcher() const { return root_ / "usr/bin" / NAME; }
    fs::path prefix() const { return root_ / "usr"; }
    fs::path installed_data() const { return root_ / "usr/share" / NAME; }
    fs::path program() const { return root_ / "usr/lib" / NAME / "map_editor"; }
    fs::path user_folder() const { return home / ".local/share" / NAME; }

    // A user's start: their HOME, no XDG_DATA_HOME, the unpacked prefix.
    Environment user_env() const
    {
        return {"HOME=" + home.string(), "XDG_DATA_HOME", "BRINDLEWICK_PREFIX=" + prefix().string()};
    }

    ProgramRun start(XSession &x)
    {
        return start_launcher(launcher(), x.display_name(), user_env(), top_ / "output.txt");
    }

    // The editor runs in the user's folder under the launcher's process id
    // (the launcher gave way to it) with the launcher's arguments.
    void expect_editor_in_user_folder(const ProgramRun &run)
    {
        fs::path proc = "/proc/" + std::to_string(run.pid);
        EXPECT_EQ(fs::read_symlink(proc / "exe"), program());
        EXPECT_EQ(fs::read_symlink(proc / "cwd"), user_folder());
        std::string args = read_file(proc / "cmdline");
        EXPECT_NE(args.find(std::string("\0--an argument\0", 15)), std::string::npos) << args;
    }

    static fs::path top_;
    static fs::path root_;
    fs::path home;
};

fs::path Package::top_;
fs::path Package::root_;

TEST_F(Package, FirstStartCopiesTheSettingsLinksThePicturesAndOpensTheEditor)
{
    XSession x;
    ProgramRun run = start(x);
    ASSERT_TRUE(wait_until([&] { return x.program_window() != 0; }, WINDOW_MS)) << run.output();
    expect_editor_in_user_folder(run);

    std::string defaults = read_file(installed_data() / "data/settings.ini");
    ASSERT_NE(defaults, "");
    EXPECT_EQ(read_file(user_folder() / "data/settings.ini"), defaults);
    ASSERT_TRUE(fs::is_symlink(user_folder() / "system"));
    EXPECT_EQ(fs::read_symlink(user_folder() / "system"), installed_data() / "system");

    // The default settings name no language, so the language screen asks.
    ASSERT_TRUE(point_at(x, REST_X, REST_Y)) << run.output();
    Screenshot english = button_at(installed_data() / "system/images/buttons", "en_u", ENGLISH_BUTTON);
    EXPECT_TRUE(shows(x, english, inside_corners(ENGLISH_BUTTON), "the language screen's English button"));
}

TEST_F(Package, LaterStartKeepsTheUsersSettingsRepointsTheLinkAndQuitsWithStatusZero)
{
    // The user's folder as an earlier start left it, then changed by the
    // user, with a link left over from an install somewhere else.
    fs::create_directories(user_folder() / "data");
    write_file(user_folder() / "data/settings.ini", USER_SETTINGS);
    fs::create_symlink(top_ / "an old install/share/system", user_folder() / "system");

    XSession x;
    ProgramRun run = start(x);
    ASSERT_TRUE(wait_until([&] { return x.program_window() != 0; }, WINDOW_MS)) << run.output();
    expect_editor_in_user_folder(run);
    EXPECT_EQ(read_file(user_folder() / "data/settings.ini"), USER_SETTINGS);
    EXPECT_EQ(fs::read_symlink(user_folder() / "system"), installed_data() / "system");

    // Language EN is honoured: the empty map shows at once, with no
    // language screen first.
    ASSERT_TRUE(point_at(x, REST_X, REST_Y)) << run.output();
    EXPECT_TRUE(shows(x, map_with_tiles({}), {0, 0, SCREEN_WIDTH, RESTING_TOP}, "the empty map"));

    x.tap_key("Escape");
    Screenshot quit = button_at(installed_data() / "system/images/buttons", "big_01_u", QUIT_BUTTON);
    Rect left_end = inside_corners(QUIT_BUTTON);
    left_end.w = CAPTION_FREE_W;
    ASSERT_TRUE(shows(x, quit, left_end, "the menu's Quit button"));
    ASSERT_TRUE(point_at(x, CAPTION_X, QUIT_BUTTON.centre_y()));
    x.click(1);
    ASSERT_TRUE(run.wait_exit(EXIT_MS)) << "still running after Quit";
    EXPECT_EQ(*run.exit_status, 0) << run.output();
    EXPECT_EQ(read_file(user_folder() / "data/settings.ini"), USER_SETTINGS);
}

// Without a display the editor itself stops at once (status 101), which is
// enough to see where the launcher made the user's folder.
TEST_F(Package, XdgDataHomeHoldsTheUsersFolderWhenItIsAbsolute)
{
    fs::path data_home = home / "data home";
    Environment env = user_env();
    env.push_back("XDG_DATA_HOME=" + data_home.string());
    ProgramRun run = start_launcher(launcher(), "", env, top_ / "output.txt");
    ASSERT_TRUE(run.wait_exit(EXIT_MS));
    EXPECT_EQ(*run.exit_status, 101) << run.output();
    EXPECT_EQ(read_file(data_home / NAME / "data/settings.ini"), read_file(installed_data() / "data/settings.ini"));
    EXPECT_FALSE(fs::exists(user_folder()));
}

// The launcher's own answers. Without a display an editor that started
// would end with status 101, and the launcher would have made the folder.
struct AnswerCase {
    const char *name;
    std::vector<std::string> args;
    bool data_home;  // XDG_DATA_HOME set, so the answer names the folder there
    // The whole answer, or a line it must hold, given the user's folder.
    std::vector<std::string> (*expected_lines)(const fs::path &folder);
    bool whole;  // the answer is exactly expected_lines
};

void PrintTo(const AnswerCase &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<std::string> version_line(const fs::path &)
{
    return {std::string(NAME) + " " + version_text};
}

std::vector<std::string> help_lines(const fs::path &folder)
{
    return {"Usage: " + std::string(NAME) + " [--help | --version]", "  " + folder.string(),
            "  " + (folder / "data/settings.ini").string(), "The manual: man " + std::string(NAME)};
}

const AnswerCase ANSWER_CASES[] = {
    {"Version", {"--version"}, false, version_line, true},
    {"Help", {"--help"}, false, help_lines, false},
    {"HelpInTheDataHome", {"--help"}, true, help_lines, false},
    {"VersionAfterOtherArguments", {"--an argument", "--version", "--help"}, false, version_line, true},
};

class LauncherAnswer : public Package, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(LauncherAnswer, OnStandardOutputWithStatusZeroWithoutStartingTheEditor)
{
    const AnswerCase &c = GetParam();
    Environment env = user_env();
    fs::path folder = user_folder();
    if (c.data_home) {
        env.push_back("XDG_DATA_HOME=" + (home / "data home").string());
        folder = home / "data home" / NAME;
    }
    ProgramRun run = start_process(launcher().string(), c.args, "/", (top_ / "output.txt").string(), "", env);
    ASSERT_TRUE(run.wait_exit(EXIT_MS));
    std::string output = run.output();
    EXPECT_EQ(*run.exit_status, 0) << output;
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<std::string> expected = c.expected_lines(folder);
    if (c.whole) {
        EXPECT_EQ(lines, expected);
    }
    for (const std::string &line : expected) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
            << "no line \"" << line << "\" in\n" << output;
    }
    EXPECT_FALSE(fs::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(Package, LauncherAnswer, ::testing::ValuesIn(ANSWER_CASES),
                         [](const ::testing::TestParamInfo<AnswerCase> &info) { return info.param.name; });

// "--" ends the launcher's options: what follows is the editor's, even a
// word the launcher would answer.
TEST_F(Package, ArgumentsAfterDoubleDashGoToTheEditor)
{
    ProgramRun run =
        start_process(launcher().string(), {"--", "--version"}, "/", (top_ / "output.txt").string(), "", user_env());
    ASSERT_TRUE(run.wait_exit(EXIT_MS));
    EXPECT_EQ(*run.exit_status, 101) << run.output();
    EXPECT_TRUE(fs::exists(user_folder() / "data/settings.ini"));
}

// An answer that cannot be written is a failure, not status 0.
TEST_F(Package, AnswerThatCannotBeWrittenEndsWithStatusOne)
{
    for (const char *arg : {"--version", "--help"}) {
        SCOPED_TRACE(arg);
        ProgramRun run = start_process(launcher().string(), {arg}, "/", "/dev/full", "", user_env());
        ASSERT_TRUE(run.wait_exit(EXIT_MS));
        EXPECT_EQ(*run.exit_status, 1);
    }
}

struct FailureCase {
    const char *name;
    // Changes the user's environment and files so that the launcher fails.
    void (*prepare)(const fs::path &home, const fs::path &top, Environment &env);
    const char *message_start;  // after "brindlewick-map-editor: "
};

void PrintTo(const FailureCase &c, std::ostream *out)
{
    *out << c.name;
}

const FailureCase FAILURE_CASES[] = {
    {"HomeIsAFile",
     [](const fs::path &home, const fs::path &, Environment &env) {
         write_file(home / "a file", "");
         env.push_back("HOME=" + (home / "a file").string());
     },
     "cannot make the folder "},
    {"NoHomeAndNoDataHome", [](const fs::path &, const fs::path &, Environment &env) { env.push_back("HOME"); },
     "cannot find your home folder"},
    {"DefaultSettingsMissing",
     [](const fs::path &home, const fs::path &top, Environment &env) {
         // The program is there, its default settings are not.
         fs::path prefix = home / "broken prefix";
         fs::create_directories(prefix / "lib");
         fs::create_symlink(top / "unpacked root/usr/lib" / NAME, prefix / "lib" / NAME);
         env.push_back("BRINDLEWICK_PREFIX=" + prefix.string());
     },
     "cannot copy the default settings to "},
};

class LauncherFailure : public Package, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LauncherFailure, SaysWhyOnStandardErrorAndExitsNonZero)
{
    Environment env = user_env();
    GetParam().prepare(home, top_, env);
    ProgramRun run = start_launcher(launcher(), "", env, top_ / "output.txt");
    ASSERT_TRUE(run.wait_exit(EXIT_MS));
    EXPECT_EQ(*run.exit_status, 1);
    std::string output = run.output();
    std::string expected_start = std::string(NAME) + ": " + GetParam().message_start;
    EXPECT_EQ(output.compare(0, expected_start.size(), expected_start), 0) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    // Nothing is left that a later start would take for the user's settings.
    EXPECT_FALSE(fs::exists(user_folder() / "data/settings.ini"));
    EXPECT_FALSE(fs::exists(user_folder() / "data/settings.ini.partial"));
}

INSTANTIATE_TEST_SUITE_P(Package, LauncherFailure, ::testing::ValuesIn(FAILURE_CASES),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

}  // namespace
