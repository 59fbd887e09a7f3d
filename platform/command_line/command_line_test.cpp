// What both programs' command lines share: the search for the data folder
// and its messages, and the help's layout.

#include <gtest/gtest.h>

#include <sstream>

#include "data_folder.h"
#include "option_help.h"
#include "scratch_directory.h"

namespace fs = std::filesystem;

namespace {

void MakeDataFolder(const fs::path& folder, int files = 5) {
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i)
        ScratchDirectory::Write((folder / DataFileNames[i]).string(), "x");
}

TEST(DataFolder, SearchTakesTheFirstPlaceThatHoldsAllFiveFiles) {
    ScratchDirectory scratch;
    const fs::path root = scratch.Path();
    const fs::path current = root / "here", installed = root / "usr/share/tarnwick",
                   program = root / "build";
    const std::vector<fs::path> places = DataFolderCandidates(current, installed, program);
    // The current directory, the installed folder, the installed folder as
    // seen from the program, the build tree's data beside the program.
    ASSERT_EQ(places.size(), 4u);
    EXPECT_EQ(places[0], current);
    EXPECT_EQ(places[1], installed);
    EXPECT_EQ(places[3], program / "data");

    fs::create_directories(current);
    fs::create_directories(installed);
    DataSearch none = FindDataFolder(places);
    EXPECT_FALSE(none.found);
    // One line that names every place and what it lacks.
    EXPECT_EQ(none.message, "no data folder found (" + current.string() +
                                " lacks tarnwick.001 (it holds none of the five), " +
                                installed.string() +
                                " lacks tarnwick.001 (it holds none of the "
                                "five), " +
                                places[2].string() + " does not exist, " + places[3].string() +
                                " does not exist); give the folder of the five data files "
                                "with --data DIR");

    // Where no place holds all five, the first that holds some is taken:
    // the demo meets what is missing by its own rules.
    MakeDataFolder(installed, 2);
    MakeDataFolder(program / "data", 4);
    EXPECT_EQ(FindDataFolder(places).found, installed);
    // A place with all five comes before one with some, wherever it is.
    MakeDataFolder(program / "data");
    EXPECT_EQ(FindDataFolder(places).found, program / "data");
    MakeDataFolder(installed);
    EXPECT_EQ(FindDataFolder(places).found, installed);
    MakeDataFolder(current, 4);
    EXPECT_EQ(FindDataFolder(places).found, installed);
    MakeDataFolder(current);
    EXPECT_EQ(FindDataFolder(places).found, current);
}

TEST(DataFolder, AnInstalledTreeIsFoundFromTheProgramsPlace) {
    ScratchDirectory scratch;
    // An install unpacked somewhere else than the prefix it was built for.
    const fs::path root = scratch.Path() / "unpacked";
    const fs::path bin = root / "usr" / TARNWICK_INSTALL_BINDIR;
    MakeDataFolder(root / "usr" / TARNWICK_INSTALL_DATADIR);
    const DataSearch s =
        FindDataFolder(DataFolderCandidates(scratch.Path(), "/nowhere/tarnwick", bin));
    ASSERT_TRUE(s.found) << s.message;
    EXPECT_TRUE(fs::equivalent(*s.found, root / "usr" / TARNWICK_INSTALL_DATADIR));
}

TEST(DataFolder, AGivenFolderIsRefusedOnlyWhenItHoldsNoneOfTheFiles) {
    ScratchDirectory scratch;
    const fs::path here = scratch.Path();
    MakeDataFolder("full");
    // Some of the files: the demo meets the missing ones by its own rules.
    MakeDataFolder("partial", 1);
    MakeDataFolder("empty", 0);
    ScratchDirectory::Write("file", "x");
    // A link to nothing is no file; a file that is there in another form is
    // left for the demo to report when it reads it.
    fs::create_directory("dangling");
    fs::create_symlink("nowhere", "dangling/tarnwick.001");
    fs::create_directory("odd");
    fs::create_directory("odd/tarnwick.006");
    struct Case {
        const char* given;
        std::string message; // empty: taken
    } cases[] = {
        {"full", ""},
        {"partial", ""},
        {"odd", ""},
        {"empty", "the data folder " + (here / "empty").string() +
                      " lacks tarnwick.001 (it holds none of the five)"},
        {"dangling", "the data folder " + (here / "dangling").string() +
                         " lacks tarnwick.001 (it holds none of the five)"},
        {"file", "the data folder " + (here / "file").string() + " is not a folder"},
        {"nothing/here", "the data folder " + (here / "nothing/here").string() + " does not exist"},
    };
    for (const Case& c : cases) {
        const DataSearch s = CheckDataFolder(c.given);
        EXPECT_EQ(s.message, c.message) << c.given;
        EXPECT_EQ(s.found.has_value(), c.message.empty()) << c.given;
        if (s.found) {
            EXPECT_EQ(*s.found, here / c.given);
        }
    }
    // Given, a folder is taken or refused as it is: no search behind it.
    EXPECT_EQ(LocateDataFolder("empty").message, CheckDataFolder("empty").message);
}

TEST(OptionHelp, OneLayoutWrappedToEightyColumns) {
    std::string value;
    bool flag = false;
    CLI::App app{"", "demo"};
    app.set_help_flag("-h,--help", "show this help and exit");
    app.add_option("--value", value,
                   "a description long enough that it has to go on over more than one line "
                   "of the help, at its own column")
        ->type_name("WORD");
    app.add_option("--a-rather-long-option-name", value, "short")->type_name("SOMETHING");
    app.add_flag("--flag", flag, "a flag");
    const std::string help = OptionHelp(app, "demo [OPTION]...", "Does things.",
                                        {std::string(30, 'x') + " " + std::string(60, 'y')});
    EXPECT_EQ(help,
              "Usage: demo [OPTION]...\n"
              "Does things.\n"
              "\n"
              "Options:\n"
              "  -h, --help              show this help and exit\n"
              "      --value WORD        a description long enough that it has to go on over\n"
              "                          more than one line of the help, at its own column\n"
              "      --a-rather-long-option-name SOMETHING\n"
              "                          short\n"
              "      --flag              a flag\n"
              "\n" +
                  std::string(30, 'x') + "\n" + std::string(60, 'y') + "\n");
    // A word longer than the room stands alone rather than being cut.
    EXPECT_EQ(WrapText(std::string(90, 'z') + " a", 2), "  " + std::string(90, 'z') + "\n  a\n");
}

} // namespace
