// The program's window as the desktop sees it: the class that ties it to the
// desktop entry, the package's icon, and the process that owns it, read back
// from the X server with Xlib.
#include <gtest/gtest.h>
#include <unistd.h>

// After gtest, whose names the X headers' macros would clash with.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window_icon.xpm"  // window_icon_xpm: what the window should show
#include "harness.h"

namespace {

const std::string DESKTOP_ENTRY = std::string(SOURCE_DIR) + "/packaging/brindlewick-map-editor.desktop";

// A picture as the window's icon should be: colour per pixel, or none where
// the icon is see-through.
struct IconPicture {
    int width = 0;
    int height = 0;
    std::vector<std::optional<uint32_t>> pixels;  // 0xRRGGBB, row by row
};

// Reads the XPM the program compiles in ("c #RRGGBB" or "c None" colours).
IconPicture parse_xpm(const char *const *xpm)
{
    IconPicture picture;
    int colours = 0, chars = 0;
    std::istringstream(xpm[0]) >> picture.width >> picture.height >> colours >> chars;
    std::map<std::string, std::optional<uint32_t>> table;
    for (int i = 1; i <= colours; i++) {
        std::string line = xpm[i];
        std::string value = line.substr(line.rfind(' ') + 1);
        table[line.substr(0, chars)] =
            value == "None" ? std::nullopt : std::optional<uint32_t>(std::stoul(value.substr(1), nullptr, 16));
    }
    for (int y = 0; y < picture.height; y++) {
        std::string row = xpm[1 + colours + y];
        for (int x = 0; x < picture.width; x++)
            picture.pixels.push_back(table.at(row.substr(static_cast<size_t>(x) * chars, chars)));
    }
    return picture;
}

// The window's icon as the window manager gets it: WM_HINTS' pixmap, cut by
// its mask.
std::optional<IconPicture> read_window_icon(Display *display, Window window)
{
    XWMHints *hints = XGetWMHints(display, window);
    if (!hints)
        return std::nullopt;
    bool complete = (hints->flags & IconPixmapHint) && (hints->flags & IconMaskHint);
    Pixmap icon = hints->icon_pixmap, mask = hints->icon_mask;
    XFree(hints);
    if (!complete)
        return std::nullopt;
    Window root;
    int x, y;
    unsigned int width, height, border, depth;
    if (!XGetGeometry(display, icon, &root, &x, &y, &width, &height, &border, &depth))
        return std::nullopt;
    IconPicture picture;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    XImage *colour = XGetImage(display, icon, 0, 0, width, height, AllPlanes, ZPixmap);
    XImage *shape = XGetImage(display, mask, 0, 0, width, height, AllPlanes, ZPixmap);
    if (colour && shape)
        for (int row = 0; row < picture.height; row++)
            for (int col = 0; col < picture.width; col++)
                picture.pixels.push_back(XGetPixel(shape, col, row)
                                             ? std::optional<uint32_t>(XGetPixel(colour, col, row) & 0xFFFFFFu)
                                             : std::nullopt);
    if (colour)
        XDestroyImage(colour);
    if (shape)
        XDestroyImage(shape);
    if (!colour || !shape)
        return std::nullopt;
    return picture;
}

std::optional<long> cardinal_property(Display *display, Window window, const char *name)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::optional<long> value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1)
        value = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    return value;
}

std::string desktop_entry_value(const std::string &key)
{
    std::ifstream in(DESKTOP_ENTRY);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            return line.substr(key.size() + 1);
    return "";
}

// The program's window, read once the editor draws: until its first
// frames the library may still be setting the window up. 0, with a failed
// test, if it does not show.
Window drawn_program_window(XSession &x, const ProgramRun &run)
{
    Window window = 0;
    if (!wait_until([&] { return (window = x.program_window()) != 0; }, WINDOW_MS)) {
        ADD_FAILURE() << "no window; output:\n" << run.output();
        return 0;
    }
    if (!x.wait_frames(2, "the editor's first frames")) {
        ADD_FAILURE() << run.output();
        return 0;
    }
    window = x.program_window();
    EXPECT_NE(window, 0u) << run.output();
    return window;
}

class WindowIdentity : public ::testing::Test {
protected:
    void SetUp() override
    {
        run = start_program(game, x.display_name());
        window = drawn_program_window(x, run);
        ASSERT_NE(window, 0u);
    }

    void TearDown() override
    {
        run.stop();
        EXPECT_EQ(sanitizer_reports(run.output()), "");
    }

    XSession x;
    GameCopy game{WINDOWED_EN};
    ProgramRun run;
    Window window = 0;
};

TEST_F(WindowIdentity, ClassMatchesTheDesktopEntryAndTheTitleStaysTheLibrarys)
{
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(x.display(), window, &hint));
    std::string instance = hint.res_name ? hint.res_name : "", klass = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_EQ(instance, "brindlewick-map-editor");
    EXPECT_EQ(klass, "Brindlewick-map-editor");
    EXPECT_EQ(desktop_entry_value("StartupWMClass"), instance) << DESKTOP_ENTRY;

    // The program sets no title of its own: the library names the window
    // after the executable.
    char *title = nullptr;
    ASSERT_TRUE(XFetchName(x.display(), window, &title));
    EXPECT_STREQ(title, "map_editor");
    XFree(title);
}

TEST_F(WindowIdentity, IconIsThePackagesIconWithItsSeeThroughCorners)
{
    IconPicture expected = parse_xpm(window_icon_xpm);
    std::optional<IconPicture> shown = read_window_icon(x.display(), window);
    ASSERT_TRUE(shown.has_value()) << "the window has no icon pixmap and mask";
    ASSERT_EQ(shown->width, expected.width);
    ASSERT_EQ(shown->height, expected.height);
    ASSERT_EQ(shown->pixels.size(), expected.pixels.size());
    int differ = 0;
    for (size_t i = 0; i < expected.pixels.size(); i++)
        if (shown->pixels[i] != expected.pixels[i] && differ++ < 5)
            ADD_FAILURE() << "icon pixel (" << i % expected.width << ", " << i / expected.width << ") is "
                          << (shown->pixels[i] ? hex_colour(*shown->pixels[i]) : "see-through") << ", want "
                          << (expected.pixels[i] ? hex_colour(*expected.pixels[i]) : "see-through");
    EXPECT_EQ(differ, 0) << "icon pixels differ";
    // The corner is see-through and the middle is not, so a mask that
    // covers everything or nothing cannot pass.
    EXPECT_FALSE(expected.pixels.front().has_value());
    size_t middle = static_cast<size_t>(expected.height / 2) * expected.width + expected.width / 2;
    EXPECT_TRUE(expected.pixels[middle].has_value());
}

TEST_F(WindowIdentity, NamesItsProcessAndHost)
{
    EXPECT_EQ(cardinal_property(x.display(), window, "_NET_WM_PID"), std::optional<long>(run.pid));
    char host[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    XTextProperty machine{};
    ASSERT_TRUE(XGetWMClientMachine(x.display(), window, &machine)) << "no WM_CLIENT_MACHINE";
    std::string named(reinterpret_cast<char *>(machine.value), machine.nitems);
    XFree(machine.value);
    EXPECT_EQ(named, host);
}

// Host names of the longest lengths a host may have come out whole, with
// the process id beside them. The program runs in a host-name namespace of
// its own, which needs the rights to make one.
struct HostCase {
    const char *name;
    int length;
};

void PrintTo(const HostCase &c, std::ostream *out)
{
    *out << c.name;
}

const HostCase HOST_CASES[] = {
    {"OneShortOfTheLongest", 63},
    {"TheLongest", 64},
};

class LongHostName : public ::testing::TestWithParam<HostCase> {};

TEST_P(LongHostName, NamedWholeBesideTheProcess)
{
    if (std::system("unshare -u true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no rights to give the program a host name of its own (unshare -u)";
    std::string host;
    for (int i = 0; i < GetParam().length; i++)
        host += static_cast<char>('a' + i % 26);
    XSession x;
    GameCopy game(WINDOWED_EN);
    // exec keeps the process id through unshare and the shell.
    ProgramRun run = start_process("/usr/bin/unshare",
                                   {"-u", "/bin/sh", "-c", "hostname \"$1\" && exec \"$0\"", MAP_EDITOR_PATH, host},
                                   game.dir, game.path("program_output.txt"), x.display_name(), {});
    const Window window = drawn_program_window(x, run);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(cardinal_property(x.display(), window, "_NET_WM_PID"), std::optional<long>(run.pid));
    XTextProperty machine{};
    if (XGetWMClientMachine(x.display(), window, &machine)) {
        EXPECT_EQ(std::string(reinterpret_cast<char *>(machine.value), machine.nitems), host);
        XFree(machine.value);
    } else {
        ADD_FAILURE() << "no WM_CLIENT_MACHINE";
    }
    run.stop();
    EXPECT_EQ(sanitizer_reports(run.output()), "");
}

INSTANTIATE_TEST_SUITE_P(WindowIdentity, LongHostName, ::testing::ValuesIn(HOST_CASES),
                         [](const ::testing::TestParamInfo<HostCase> &info) { return info.param.name; });

}  // namespace
