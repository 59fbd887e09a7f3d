// Outputs whole or absent: every file is written in a hidden folder inside
// the folder of its final name and moved into place only when the whole run
// has succeeded. Until then an earlier file of the same name stays as it was;
// a run that fails or is stopped leaves nothing of its own behind.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// A failure that ends the run with a message (exit 2).
struct CaptureFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "cannot write FILE: reason", from errno.
[[noreturn]] void ThrowWriteFailure(const std::filesystem::path& file, int error);

class StagedOutputs {
  public:
    StagedOutputs() = default;
    ~StagedOutputs() { Discard(); }
    StagedOutputs(const StagedOutputs&) = delete;
    StagedOutputs& operator=(const StagedOutputs&) = delete;

    // The hidden folder inside folder (made on first use) whose files go
    // into folder at Commit.
    std::filesystem::path Folder(const std::filesystem::path& folder);
    // A new, empty file to write instead of final: the same name in the
    // hidden folder beside it, so that what reads the name (ffmpeg, by its
    // extension; the sound driver's device list) sees the final one. A
    // scratch file is removed at Commit instead of moved.
    std::filesystem::path File(const std::filesystem::path& final, bool scratch = false);

    // Moves every file into place. Throws CaptureFailure.
    void Commit();
    // Removes every temporary file and folder.
    void Discard();

  private:
    struct Folder_ {
        std::filesystem::path temp, final;
    };
    std::vector<Folder_> folders_;
    std::vector<std::filesystem::path> scratch_;
};

// Refuses (CaptureFailure) outputs that are the same file as one of the
// inputs, or as another output, or that exist as something other than a
// regular file. Outputs not yet there are compared by their folder and name.
void CheckOutputs(const std::vector<std::filesystem::path>& outputs,
                  const std::vector<std::filesystem::path>& inputs);
