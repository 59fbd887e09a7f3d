#include "staged_outputs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

void ThrowWriteFailure(const fs::path& file, int error) {
    throw CaptureFailure("cannot write " + file.string() + ": " + std::strerror(error));
}

fs::path StagedOutputs::Folder(const fs::path& folder) {
    for (const Folder_& f : folders_)
        if (f.final == folder) return f.temp;
    std::string name = (folder / ".tarnwick-capture.XXXXXX").string();
    if (!mkdtemp(name.data())) ThrowWriteFailure(folder, errno);
    folders_.push_back({name, folder});
    return name;
}

fs::path StagedOutputs::File(const fs::path& final, bool scratch) {
    const fs::path temp = Folder(final.parent_path()) / final.filename();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) ThrowWriteFailure(final, errno);
    ::close(fd);
    if (scratch) scratch_.push_back(temp);
    return temp;
}

void StagedOutputs::Commit() {
    for (const fs::path& f : scratch_) ::unlink(f.c_str());
    scratch_.clear();
    for (const Folder_& f : folders_) {
        // Entry by entry, so that memory stays flat however many frames there are.
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(f.temp.c_str()), ::closedir);
        if (!dir) ThrowWriteFailure(f.final, errno);
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (::rename((f.temp / name).c_str(), (f.final / name).c_str()) != 0)
                ThrowWriteFailure(f.final / name, errno);
        }
    }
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
    std::optional<struct stat> file;   // when it exists
    std::optional<struct stat> folder; // its folder, when that exists
    std::string name;
};

Identity IdentityOf(const fs::path& path) {
    Identity id;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) id.file = st;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    if (::stat(folder.c_str(), &st) == 0) id.folder = st;
    id.name = path.filename().string();
    return id;
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool Same(const Identity& a, const Identity& b) {
    if (a.file && b.file && SameInode(*a.file, *b.file)) return true;
    return a.folder && b.folder && SameInode(*a.folder, *b.folder) && a.name == b.name;
}

} // namespace

void CheckOutputs(const std::vector<fs::path>& outputs, const std::vector<fs::path>& inputs) {
    std::vector<Identity> in;
    for (const fs::path& p : inputs) in.push_back(IdentityOf(p));
    std::vector<Identity> out;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Identity id = IdentityOf(outputs[i]);
        if (id.file && !S_ISREG(id.file->st_mode))
            throw CaptureFailure("refusing to write " + outputs[i].string() +
                                 ": it is there and is not a regular file");
        for (std::size_t j = 0; j < in.size(); ++j)
            if (Same(id, in[j]))
                throw CaptureFailure("refusing to write " + outputs[i].string() +
                                     ": it is the same file as the input " + inputs[j].string());
        for (std::size_t j = 0; j < out.size(); ++j)
            if (Same(id, out[j]))
                throw CaptureFailure("refusing to write " + outputs[i].string() +
                                     ": it is the same file as the output " + outputs[j].string());
        out.push_back(id);
    }
}
