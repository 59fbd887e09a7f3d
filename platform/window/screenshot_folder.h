// Where F12's screenshots go: the folder the program was started from when
// it can be written (and is not the data folder, which is read-only once
// installed), else the user's pictures folder.
#pragma once

#include <filesystem>
#include <string>

struct ScreenshotPlaces {
    std::filesystem::path start; // where the program was started from
    std::filesystem::path data;  // the data folder: never written
    // The environment: HOME, XDG_CONFIG_HOME, XDG_PICTURES_DIR (empty when unset).
    std::string home, configHome, picturesEnv;
};

// The places as the environment gives them.
ScreenshotPlaces ScreenshotPlacesFromEnvironment(std::filesystem::path start,
                                                 std::filesystem::path data);

// The user's pictures folder: XDG_PICTURES_DIR from the environment, else
// from user-dirs.dirs in the configuration folder, else ~/Pictures. Empty
// when there is no home to put it in.
std::filesystem::path PicturesFolder(const ScreenshotPlaces& places);

// The folder for the next screenshot; the pictures folder is created when
// needed. Empty when no folder can be written.
std::filesystem::path ChooseScreenshotFolder(const ScreenshotPlaces& places);
