// The settings file's word format, case by case.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "expect_fatal.h"
#include "files.h"
#include "folders.h"
#include "process_state.h"
#include "special_files.h"
#include "text_fixtures.h"

using namespace std::string_literals;

namespace {

struct SettingsCase {
    const char *name;
    std::string file;
    bool windowed;
    bool debug;
    std::string language;
};

void PrintTo(const SettingsCase &c, std::ostream *out)
{
    *out << c.name;
}

const SettingsCase CASES[] = {
    {"Empty", "", false, false, LANGUAGE_NOT_CHOSEN},
    {"OnlyComments", "# a\n#\n# b c\n", false, false, LANGUAGE_NOT_CHOSEN},
    {"AllThree", "WindowedMode OFF\nDebugMode OFF\nLanguage EN\n", false, false, "EN"},
    {"OnOnTwoLines", "WindowedMode ON\nDebugMode ON\n", true, true, LANGUAGE_NOT_CHOSEN},
    {"KeyAndValueOnTwoLines", "WindowedMode\nON\n", true, false, LANGUAGE_NOT_CHOSEN},
    {"CrLfLineEnds", "WindowedMode ON\r\nLanguage SW\r\n", true, false, "SW"},
    {"LowerCaseKey", "windowedmode ON\n", false, false, LANGUAGE_NOT_CHOSEN},
    {"LowerCaseValue", "WindowedMode on\n", false, false, LANGUAGE_NOT_CHOSEN},
    {"JoinedByEquals", "WindowedMode=ON\n", false, false, LANGUAGE_NOT_CHOSEN},
    {"HashWordCommentsOutTheLine", "# WindowedMode ON\nDebugMode ON\n", false, true, LANGUAGE_NOT_CHOSEN},
    {"HashJoinedToKeyIsNoComment", "#WindowedMode ON\n", false, false, LANGUAGE_NOT_CHOSEN},
    {"CommentAfterSetting", "WindowedMode ON # DebugMode ON\n", true, false, LANGUAGE_NOT_CHOSEN},
    {"SeveralOnOneLine", "Language EN DebugMode ON\n", false, true, "EN"},
    {"LastValueWins", "Language SW\nWindowedMode ON\nLanguage DU\n", true, false, "DU"},
    {"KeyLastInFile", "Language SP\nLanguage", false, false, "SP"},
    {"CommentOnLastLineWithoutLineEnd", "DebugMode ON\n# WindowedMode ON", false, true, LANGUAGE_NOT_CHOSEN},
    {"HashRightBeforeLineEndSkipsOnlyIt", "#\nWindowedMode ON\n", true, false, LANGUAGE_NOT_CHOSEN},
    // A value that is a later key is acted on in the same pass...
    {"ValueIsALaterKey", "WindowedMode DebugMode ON\n", false, true, LANGUAGE_NOT_CHOSEN},
    {"LanguageValueIsHash", "Language # WindowedMode ON\n", false, false, "#"},
    // ...but one that is an earlier key is not.
    {"ValueIsAnEarlierKey", "DebugMode WindowedMode ON\n", false, false, LANGUAGE_NOT_CHOSEN},
    {"OtherValueKeepsFlag", "WindowedMode ON WindowedMode YES\n", true, false, LANGUAGE_NOT_CHOSEN},
    // An overlong word is cut to the buffer, not split into further words.
    {"OverlongWordIsCutNotSplit", std::string(MAX_SETTINGS_WORD - 1, 'x') + "DebugMode ON\nLanguage EN\n", false,
     false, "EN"},
    {"OverlongValueIsCut", "Language " + std::string(5000, 'L') + "\n", false, false,
     std::string(MAX_SETTINGS_WORD - 1, 'L')},
    // A NUL is a byte of the word like any other, never its end.
    {"NulInsideKeyMakesAnotherWord", "WindowedMode\0x ON\nDebugMode\0 ON\n"s, false, false, LANGUAGE_NOT_CHOSEN},
    {"NulInsideValueMakesAnotherWord", "WindowedMode O\0N\nDebugMode ON\0\n"s, false, false, LANGUAGE_NOT_CHOSEN},
    {"NulAsItsOwnWord", "\0 WindowedMode ON \0\n"s, true, false, LANGUAGE_NOT_CHOSEN},
    {"NulInsideLanguageIsKept", "Language E\0N\n"s, false, false, "E\0N"s},
};

class SettingsFormat : public ::testing::TestWithParam<SettingsCase> {
protected:
    void TearDown() override { process_state::reset(); }
};

TEST_P(SettingsFormat, SetsExactlyWhatTheWordsSay)
{
    const SettingsCase &c = GetParam();
    FILE *file = text_fixtures::open_holding(c.file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_settings(file), 0);
    fclose(file);
    EXPECT_EQ(settings.windowed_mode, c.windowed);
    EXPECT_EQ(settings.debug_mode, c.debug);
    EXPECT_EQ(settings.language, c.language);
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsFormat, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<SettingsCase> &info) { return info.param.name; });

TEST(SettingsFile, ReadErrorIsAFailureNotTheEnd)
{
    settings = Settings{};
    FILE *file = text_fixtures::open_failing_after("Language SW WindowedMode");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_settings(file), -1);
    fclose(file);
    EXPECT_EQ(settings.language, "SW");  // what came before the failure

#ifndef _WIN32
    // Windows opens no folder as a stream.
    text_fixtures::ScratchDir dir;
    file = fopen(dir.path.c_str(), "r");  // opens, but every read fails
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_settings(file), -1);
    fclose(file);
#endif
    process_state::reset();
}

// A settings file that is missing, is no regular file, or is too big or
// endless to be one ends the program with the one message and status -1,
// at once.
TEST(SettingsFile, UnreadableFileIsFatalWithStatusMinusOne)
{
    std::vector<special_files::Kind> cases = {{"missing", [](const std::string &) {}}};
    for (const special_files::Kind &kind : special_files::kinds())
        cases.push_back(kind);
    for (const special_files::Kind &kind :
         special_files::too_big_kinds("WindowedMode ON\nLanguage EN\n", special_files::DATA_FILE_LIMIT))
        cases.push_back(kind);
    for (const special_files::Kind &c : cases) {
        SCOPED_TRACE(c.what);
        text_fixtures::ScratchDir dir;
        std::filesystem::create_directories(dir.file("data"));
        c.make(dir.file("data/settings.ini"));
        test_folders::WorkingFolder inside(dir.path);
        fatal_test::expect_fatal([] { load_settings(); }, -1,
                                 "^Cannot find the settings\\.ini file, or it may be corrupt\\.\n$");
    }
}

// Loads data/settings.ini in `folder` afresh; it says WindowedMode ON and Language SW.
void expect_windowed_swedish_in(const std::string &folder)
{
    test_folders::WorkingFolder inside(folder);
    settings = Settings{};
    load_settings();
    EXPECT_TRUE(settings.windowed_mode);
    EXPECT_EQ(settings.language, "SW");
}

// A file of exactly 1 MiB is read to its end; one byte more fails, also
// where the reader counts the bytes because the size the system reports
// says nothing.
TEST(SettingsFile, SizeLimitIsNotOffByOne)
{
    const std::string words = "WindowedMode ON\nLanguage SW\n";
    const std::string exact = std::string(special_files::DATA_FILE_LIMIT - words.size(), '\n') + words;
    // Read first: a refusal here fails by name, where the load below would
    // end the run.
    for (const std::string &bytes : {exact, exact + " "}) {
        FILE *file = text_fixtures::open_holding(bytes);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(read_settings(file), bytes.size() == exact.size() ? 0 : -1) << bytes.size() << " bytes";
        fclose(file);
    }
    text_fixtures::ScratchDir dir;
    test_files::write_file(dir.file("data/settings.ini"), exact);
    expect_windowed_swedish_in(dir.path);
    process_state::reset();
}

// Saved on either system: LF and CR LF line ends give the same settings,
// and a Ctrl-Z, where a reader in Windows' text mode would see the end of
// the file, is a word like any other.
TEST(SettingsFile, LineEndsOfEitherSystemReadAlike)
{
    const struct {
        const char *what;
        const char *file;
    } cases[] = {
        {"LF", "WindowedMode ON\nLanguage SW\n"},
        {"CR LF", "WindowedMode ON\r\nLanguage SW\r\n"},
        {"CR LF and a Ctrl-Z", "WindowedMode ON\r\n\x1A\r\nLanguage SW\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        text_fixtures::ScratchDir dir;
        test_files::write_file(dir.file("data/settings.ini"), c.file);
        expect_windowed_swedish_in(dir.path);
    }
    process_state::reset();
}

TEST(SettingsFile, SymlinkToARegularFileIsRead)
{
    text_fixtures::ScratchDir dir;
    test_files::write_file(dir.file("elsewhere/mine.ini"), "WindowedMode ON\nLanguage SW\n");
    std::filesystem::create_directories(dir.file("data"));
    if (!test_folders::make_symlink("../elsewhere/mine.ini", dir.file("data/settings.ini")))
        GTEST_SKIP() << "no symbolic link can be made here";
    expect_windowed_swedish_in(dir.path);
    process_state::reset();
}

}  // namespace
