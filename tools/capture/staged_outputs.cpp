/*
 * Writes outputs first into hidden unique folders beside their final folders, then moves each
 * entry into place on Commit, or removes everything on Discard. Folder makes at most one staged
 * folder per final folder, and File creates each file inside it, optionally marked as scratch so
 * that Commit deletes it instead of moving it. CheckOutputs runs separately and refuses outputs
 * that are existing non-regular files or that name the same file as an input or another output.
 */
#include "staged_outputs.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "host_file.h"
#include "host_folder.h"
#include "host_path.h"

namespace fs = std::filesystem;

void ThrowWriteFailure(const fs::path& file, int error) {
    throw CaptureFailure("cannot write " + host::Utf8Name(file) + ": " + std::strerror(error));
}

fs::path StagedOutputs::Folder(const fs::path& folder) {
    for (const Folder_& f : folders_)
        if (f.final == folder) return f.temp;
    // An empty name means the folder could not be made, with the reason in errno.
    const std::string name = host::MakeUniqueFolder(host::Utf8Name(folder / ".tarnwick-capture."));
    if (name.empty()) ThrowWriteFailure(folder, errno);
    folders_.push_back({host::Utf8Path(name), folder});
    return folders_.back().temp;
}

fs::path StagedOutputs::File(const fs::path& final, bool scratch) {
    const fs::path temp = Folder(final.parent_path()) / final.filename();
    // Failures name the final path, not the staged one.
    if (const int error = host::CreateNewFile(host::Utf8Name(temp)))
        ThrowWriteFailure(final, error);
    if (scratch) scratch_.push_back(temp);
    return temp;
}

void StagedOutputs::Commit() {
    std::error_code ec;
    // Scratch files go first, errors ignored, so the folder loop below never moves them.
    for (const fs::path& f : scratch_) fs::remove(f, ec);
    scratch_.clear();
    for (const Folder_& f : folders_) {
        // Entry by entry, so that memory stays flat however many frames there are.
        fs::directory_iterator entry(f.temp, ec);
        if (ec) ThrowWriteFailure(f.final, ec.value());
        // increment(ec) ends the loop on error, and the check after the loop reports it.
        for (; entry != fs::directory_iterator(); entry.increment(ec)) {
            const fs::path name = entry->path().filename();
            if (const int error = host::MoveReplacing(host::Utf8Name(f.temp / name),
                                                      host::Utf8Name(f.final / name)))
                ThrowWriteFailure(f.final / name, error);
        }
        if (ec) ThrowWriteFailure(f.final, ec.value());
    }
    // The staged folders are empty now; this removes them and clears both lists.
    Discard(); // the empty folders
}

void StagedOutputs::Discard() {
    std::error_code ignored;
    for (const Folder_& f : folders_) fs::remove_all(f.temp, ignored);
    folders_.clear();
    scratch_.clear();
}

namespace {

struct Identity {
    std::optional<host::FileIdentity> file;   // when it exists
    std::optional<host::FileIdentity> folder; // its folder, when that exists
    std::string name;
};

Identity IdentityOf(const fs::path& path) {
    Identity id;
    id.file = host::IdentityOf(host::Utf8Name(path));
    // A bare name has an empty parent, so its folder is taken as the current one.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    id.folder = host::IdentityOf(host::Utf8Name(folder));
    id.name = host::Utf8Name(path.filename());
    return id;
}

// If a file does not exist yet, the same folder with the same name counts as the same file, so
// "out.wav" and "./out.wav" match.
bool Same(const Identity& a, const Identity& b) {
    if (a.file && b.file && *a.file == *b.file) return true;
    return a.folder && b.folder && *a.folder == *b.folder && a.name == b.name;
}

} // namespace

void CheckOutputs(const std::vector<fs::path>& outputs, const std::vector<fs::path>& inputs) {
    std::vector<Identity> in;
    for (const fs::path& p : inputs) in.push_back(IdentityOf(p));
    std::vector<Identity> out;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Identity id = IdentityOf(outputs[i]);
        if (id.file && !id.file->regular)
            throw CaptureFailure("refusing to write " + outputs[i].string() +
                                 ": it is there and is not a regular file");
        for (std::size_t j = 0; j < in.size(); ++j)
            if (Same(id, in[j]))
                throw CaptureFailure("refusing to write " + outputs[i].string() +
                                     ": it is the same file as the input " + inputs[j].string());
        // Only earlier outputs are compared, so each pair is checked once.
        for (std::size_t j = 0; j < out.size(); ++j)
            if (Same(id, out[j]))
                throw CaptureFailure("refusing to write " + outputs[i].string() +
                                     ": it is the same file as the output " + outputs[j].string());
        out.push_back(id);
    }
}
