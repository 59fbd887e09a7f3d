// Where F12's screenshots go: the folder given with --screenshots, else a
// Tarnwick folder in the user's pictures folder, made when first needed
// (each pictures folder the system names is tried in turn), else the folder
// the program was started from. Never the data folder or anything inside
// it. When no folder takes the picture, the message names each one tried
// and why it failed.
//
// What differs between systems (the environment, the pictures folder,
// making a folder) is declared here and defined once per system
// (screenshot_folder_posix.cpp); the order of the places is shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "screenshot_file.h"

struct ScreenshotPlaces {
    std::filesystem::path chosen; // --screenshots: when given, the only folder tried
    std::filesystem::path start;  // where the program was started from: the last resort
    std::filesystem::path data;   // the data folder: never written, nor anything inside it
    // The environment: HOME, XDG_CONFIG_HOME, XDG_PICTURES_DIR (empty when unset).
    std::string home, configHome, picturesEnv;
};

// The places as this process's environment gives them.
ScreenshotPlaces ScreenshotPlacesFromEnvironment(std::filesystem::path chosen,
                                                 std::filesystem::path start,
                                                 std::filesystem::path data);

// The user's pictures folders, first choice first, duplicates dropped:
// XDG_PICTURES_DIR from the environment, the one user-dirs.dirs names (in
// XDG_CONFIG_HOME, else ~/.config), ~/Pictures. Only absolute paths count.
std::vector<std::filesystem::path> PicturesFolders(const ScreenshotPlaces& places);

// A folder screenshots may go to, in the order tried. The Tarnwick folder
// the program makes itself must be a folder, not a link to one: a link in
// its place is not followed. A folder the user named may be reached
// through links.
struct ScreenshotFolder {
    std::filesystem::path path;
    bool make = false;      // made (with the folders above it) when missing
    bool followLink = true; // the folder itself may be a link to one
};
std::vector<ScreenshotFolder> ScreenshotFolders(const ScreenshotPlaces& places);

// Makes the folder when it is missing, as asked; false with the reason in
// why when it is not a folder or cannot be made.
bool PrepareScreenshotFolder(const ScreenshotFolder& folder, std::string& why);

struct SavedScreenshot {
    std::filesystem::path file; // empty when none was saved
    std::string message;        // one line: where it went, or each folder tried and why not
};

// Saves the picture (the 320x200 frame, or the shape given; palette: 256
// entries of 8-bit r, g, b) into the first of the folders that takes it.
SavedScreenshot SaveScreenshot(const ScreenshotPlaces& places, const uint8_t* pixels,
                               const uint8_t palette[256][3],
                               const ScreenshotShape& shape = GraphicsScreenshotShape);
