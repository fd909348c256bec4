/*
 * Makes, writes and reads back a backup's folders and files with POSIX calls, reporting failure as
 * false with the path and the system's reason in `error`. A folder is obtained through
 * ClaimNewFolder or MakeEmptyFolder, both of which create missing parents through MakeFolders.
 * Files then go in through WriteFileDurably, and SyncFolder comes after them, because fsync on a
 * file does not make its directory entry durable. Folders get mode 0700 and files 0600, so other
 * users cannot read them.
 */
#include "cli/backup/BackupFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/system/posix/WriteAll.h"

namespace {

Words SystemError(const std::string& path, int code) { return Tr("%s: %s", {path, std::string(std::strerror(code))}); }

// The file descriptor closed at the end of its scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    // Setting `fd_` to -1 lets the destructor run after an explicit Close without closing a number
    // that may by then belong to another file. The result is returned because close can report a
    // late write error.
    int Close() {
        const int result = fd_ >= 0 ? close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Creates each prefix that ends before a '/', then the whole path: "/a/b" makes "/a", then "/a/b".
// Starting at 1 skips the root's own slash.
bool MakeFolders(const std::string& folder, Words& error) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string prefix = folder.substr(0, at);
        // Only the user reads what the backups hold.
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            error = SystemError(prefix, errno);
            return false;
        }
    }
    // EEXIST above is also what mkdir gives for a plain file of that name, so only this check
    // proves that the path is a folder. stat follows links, so a link to a folder is accepted.
    struct stat status;
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = Tr("%s is not a folder", {folder});
        return false;
    }
    return true;
}

}  // namespace

bool PathExists(const std::string& path) {
    struct stat status;
    // lstat looks at the link itself, so a dangling link still counts as a name in use.
    return lstat(path.c_str(), &status) == 0;
}

bool ClaimNewFolder(const std::string& folder, bool& taken, Words& error) {
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), error)) return false;
    taken = false;
    // mkdir tests and creates in one step, so two runs cannot both claim the same name. When the
    // name is in use, `taken` is set and `error` is left alone, which lets the caller try another.
    if (mkdir(folder.c_str(), 0700) == 0) return true;
    taken = errno == EEXIST;
    if (!taken) error = SystemError(folder, errno);
    return false;
}

bool MakeEmptyFolder(const std::string& folder, Words& error) {
    if (!MakeFolders(folder, error)) return false;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        error = SystemError(folder, errno);
        return false;
    }
    bool empty = true;
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
    }
    closedir(listing);
    if (!empty) error = Tr("%s is not empty, and a backup never writes over anything", {folder});
    return empty;
}

bool WriteFileDurably(const std::string& folder, const std::string& name, const std::string& bytes, Words& error) {
    const std::string path = JoinPath(folder, name);
    const std::string temporary = path + ".tmp";
    // O_EXCL refuses a ".tmp" that is already there instead of writing into it.
    Descriptor file(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.Get() < 0) {
        error = SystemError(temporary, errno);
        return false;
    }
    // The bytes must be on the disk before the rename; otherwise a crash could leave the final
    // name on an incomplete file. Close is part of the condition so that its error counts too.
    if (!WriteAll(file.Get(), bytes) || fsync(file.Get()) != 0 || file.Close() != 0) {
        // The message is made before unlink, which may change errno.
        error = SystemError(temporary, errno);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = SystemError(path, errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool SyncFolder(const std::string& folder, Words& error) {
    Descriptor directory(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() < 0 || fsync(directory.Get()) != 0) {
        error = SystemError(folder, errno);
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, Words& error) {
    Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        error = SystemError(path, errno);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t count = read(file.Get(), buffer, sizeof buffer);
        // A signal that interrupts the read before it delivers anything is no failure, so the read
        // is tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            error = SystemError(path, errno);
            return false;
        }
        if (count == 0) return true;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool DefaultBackupRoot(std::string& root, Words& error) {
    const char* state = std::getenv("XDG_STATE_HOME");
    // The standard says a relative XDG_STATE_HOME is to be ignored.
    if (state != nullptr && state[0] == '/') {
        root = JoinPath(state, "velkor-clean");
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        error = Tr("neither XDG_STATE_HOME nor HOME names a folder for the backup; name one with --backup DIR");
        return false;
    }
    // With HOME=/home/u this gives /home/u/.local/state/velkor-clean. Nothing is created here.
    root = JoinPath(JoinPath(JoinPath(home, ".local"), "state"), "velkor-clean");
    return true;
}
