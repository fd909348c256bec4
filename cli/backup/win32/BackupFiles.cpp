/*
 * Does with Win32 calls what a backup needs of the file system: claiming or making its folder,
 * writing files under a temporary name, and reading them back. Paths are UTF-8 outside and are
 * widened at each system call. ClaimNewFolder and MakeEmptyFolder both rely on MakeFolders for
 * missing parents, and WriteFileDurably expects the folder to be there already. Failures return
 * false with the path and the system's text in `error`, except in SyncFolder, which does not
 * report any.
 */
#include "cli/backup/BackupFiles.h"

#include <windows.h>

#include "base/win32/WideText.h"
#include "cli/system/win32/SystemErrorText.h"

namespace {

Words SystemError(const std::string& path, DWORD code) { return Tr("%s: %s", {path, SystemErrorText(code)}); }

// A handle closed at the end of its scope.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() { Close(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE Get() const { return handle_; }
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so that value stands for
    // "nothing to close" here.
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closing twice is harmless: the second call finds no valid handle and reports success, which
    // is what the destructor does after an explicit Close.
    bool Close() {
        const bool closed = !Valid() || CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Goes through the prefixes from left to right: "C:\a\b" gives "C:", which is skipped, then "C:\a"
// and "C:\a\b". Both kinds of slash end a prefix.
bool MakeFolders(const std::string& folder, Words& error) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && !IsSeparator(folder[at])) continue;
        const std::string prefix = folder.substr(0, at);
        // A drive ("C:") or a share's name is there or not: it is not made.
        if (prefix.back() == ':' || IsFolder(prefix)) continue;
        // ERROR_ALREADY_EXISTS is let through because another process may have made the folder
        // since IsFolder looked. A plain file of that name gives the same code, and the check
        // after the loop catches it.
        if (!CreateDirectoryW(Wide(prefix).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            // The code is fetched before anything else runs that could replace the thread's last
            // error.
            const DWORD code = GetLastError();
            // \\server\share: the share's own name is no folder that can be made.
            if (prefix.size() > 2 && IsSeparator(prefix[0]) && IsSeparator(prefix[1])) continue;
            error = SystemError(prefix, code);
            return false;
        }
    }
    if (!IsFolder(folder)) {
        error = Tr("%s is not a folder", {folder});
        return false;
    }
    return true;
}

}  // namespace

bool PathExists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool ClaimNewFolder(const std::string& folder, bool& taken, Words& error) {
    const std::size_t separator = folder.find_last_of("\\/");
    if (separator != std::string::npos && separator > 0 && !MakeFolders(folder.substr(0, separator), error)) {
        return false;
    }
    taken = false;
    // CreateDirectoryW tests and creates in one step, so of two processes after the same name only
    // one succeeds. The loser gets `taken` with no `error` and can try another name.
    if (CreateDirectoryW(Wide(folder).c_str(), nullptr)) return true;
    const DWORD code = GetLastError();
    taken = code == ERROR_ALREADY_EXISTS;
    if (!taken) error = SystemError(folder, code);
    return false;
}

bool MakeEmptyFolder(const std::string& folder, Words& error) {
    if (!MakeFolders(folder, error)) return false;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Wide(JoinPath(folder, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        error = SystemError(folder, GetLastError());
        return false;
    }
    bool empty = true;
    do {
        const std::wstring name = found.cFileName;
        // "." and ".." are listed even in an empty folder. The first other name settles the answer
        // and ends the loop.
        if (name != L"." && name != L"..") empty = false;
    } while (empty && FindNextFileW(search, &found));
    FindClose(search);
    if (!empty) error = Tr("%s is not empty, and a backup never writes over anything", {folder});
    return empty;
}

bool WriteFileDurably(const std::string& folder, const std::string& name, const std::string& bytes, Words& error) {
    const std::string path = JoinPath(folder, name);
    const std::string temporary = path + ".tmp";
    const std::wstring wideTemporary = Wide(temporary);
    // CREATE_NEW fails if the temporary file is already there, and the share mode 0 keeps others
    // from opening it until it is closed.
    OwnedHandle file(CreateFileW(wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        error = SystemError(temporary, GetLastError());
        return false;
    }
    DWORD written = 0;
    // WriteFile takes a 32-bit count. For 4 GiB or more the cast drops the high bits, so `written`
    // cannot equal the full size and the write counts as failed.
    const bool ok = WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file.Get());
    // Saved now because closing the handle may change the last error.
    const DWORD code = GetLastError();
    // Close stands first so that it runs even after a failed write: the file was opened without
    // sharing, and DeleteFileW could not remove it while the handle is open.
    if (!file.Close() || !ok) {
        error = SystemError(temporary, ok ? GetLastError() : code);
        DeleteFileW(wideTemporary.c_str());
        return false;
    }
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `path` exists, so an earlier file is
    // kept and the temporary one is removed.
    if (!MoveFileExW(wideTemporary.c_str(), Wide(path).c_str(), MOVEFILE_WRITE_THROUGH)) {
        error = SystemError(path, GetLastError());
        DeleteFileW(wideTemporary.c_str());
        return false;
    }
    return true;
}

// CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS, and FlushFileBuffers needs
// write access to it. The result is true in every case, so `error` is not used.
bool SyncFolder(const std::string& folder, Words&) {
    // A folder's own handle can be flushed on NTFS from Windows 10 on; elsewhere
    // MOVEFILE_WRITE_THROUGH has written the rename already, and a refusal here is no failure.
    OwnedHandle directory(CreateFileW(Wide(folder).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (directory.Valid()) FlushFileBuffers(directory.Get());
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, Words& error) {
    // Sharing only for reading makes the open fail while another process has the file open for
    // writing, so the bytes cannot change midway.
    OwnedHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        error = SystemError(path, GetLastError());
        return false;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr)) {
            error = SystemError(path, GetLastError());
            return false;
        }
        // A successful read of zero bytes is the end of the file.
        if (count == 0) return true;
        bytes.append(buffer, count);
    }
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return !folder.empty() && IsSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

bool DefaultBackupRoot(std::string& root, Words& error) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
    // Zero means that the variable is unset or empty. When the buffer is too small, the call
    // returns the size it needs instead of the length, and the buffer must not be used.
    if (length == 0 || length >= MAX_PATH) {
        error = Tr("LOCALAPPDATA names no folder for the backup; name one with --backup DIR");
        return false;
    }
    root = JoinPath(JoinPath(Utf8(buffer, static_cast<int>(length)), "Velkor"), "backups");
    return true;
}
