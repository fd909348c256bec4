/*
 * Saves token objects to a folder and reads them back, checking each file against a recorded hash.
 * WriteBackup names the files, writes them and notes their hashes in the manifest structure, which
 * it then writes out as the last file. ReadBackup goes the other way: the manifest first, then
 * each file it names, with the hash checked before the content is parsed. DefaultBackupFolder
 * supplies a fresh folder when a caller has none, and WriteBackup accepts that folder because it
 * is still empty.
 */
#include "cli/backup/BackupFolder.h"

#include <cstdio>

#include "cli/backup/BackupFiles.h"
#include "cli/report/Keywords.h"

namespace {

// Writer and reader share this name, and the presence of this file is what ReadBackup goes by to
// tell a backup from some other folder.
const char kManifestName[] = "manifest.json";

bool Sha256Hex(TokenPlatform& platform, const std::string& bytes, std::string& hex, Words& error) {
    unsigned char digest[kSha256Size];
    if (!platform.Sha256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest)) {
        error = Tr("the system computes no SHA-256");
        return false;
    }
    hex = HexBytes(std::string(reinterpret_cast<const char*>(digest), kSha256Size));
    return true;
}

// The hash is taken from the bytes in memory and not from the file, so a later read also notices
// bytes that went wrong on their way to the disk. If hashing fails, nothing is written.
bool WriteHashed(const std::string& folder, const std::string& name, const std::string& bytes,
                 TokenPlatform& platform, std::string& hash, Words& error) {
    return Sha256Hex(platform, bytes, hash, error) && WriteFileDurably(folder, name, bytes, error);
}

// A file that the manifest names, whole and as it was written.
bool ReadHashed(const std::string& folder, const std::string& name, const std::string& hash,
                TokenPlatform& platform, std::string& bytes, Words& error) {
    Words why;
    std::string actual;
    if (!ReadWholeFile(JoinPath(folder, name), bytes, why)) {
        error = Tr("%s cannot be read: %s", {name, why});
        return false;
    }
    // A failed hash says nothing about this file, so its message goes out as it is, without the
    // file's name.
    if (!Sha256Hex(platform, bytes, actual, error)) return false;
    if (actual != hash) {
        error = Tr("%s is damaged: its SHA-256 is not the one its manifest gives", {name});
        return false;
    }
    return true;
}

// The number comes from the position in the manifest, so two objects of one class still get
// different names. Index 0 gives "01-" and the class's keyword, index 99 gives "100-".
std::string FileStem(std::size_t index, CK_OBJECT_CLASS objectClass) {
    char number[16];
    std::snprintf(number, sizeof number, "%02u", static_cast<unsigned>(index + 1));
    return std::string(number) + "-" + ClassKeyword(objectClass);
}

}  // namespace

// Fills in the file names and hashes of `manifest` as it goes. A failure among the objects returns
// before any manifest is written, and ReadBackup then refuses the folder.
bool WriteBackup(const std::string& folder, BackupManifest& manifest, TokenPlatform& platform, Words& error) {
    if (!MakeEmptyFolder(folder, error)) return false;
    for (std::size_t k = 0; k < manifest.objects.size(); ++k) {
        BackupObject& object = manifest.objects[k];
        const CK_OBJECT_CLASS objectClass = SavedClass(object.attributes);
        const std::string stem = FileStem(k, objectClass);
        object.file = stem + ".json";
        // Both names must be settled before ObjectDocumentText runs, since it mentions the DER
        // file whenever the name is not empty. A name left from earlier would promise a file that
        // is not written for a public key.
        object.derFile.clear();
        if (objectClass == CKO_CERTIFICATE) {
            object.derFile = stem + ".der";
            const std::string der = SavedBytes(object.attributes, CKA_VALUE);
            if (!WriteHashed(folder, object.derFile, der, platform, object.derSha256, error)) return false;
        }
        if (!WriteHashed(folder, object.file, ObjectDocumentText(object), platform, object.fileSha256, error)) {
            return false;
        }
    }
    // WriteHashed needs somewhere to put the hash, but the manifest's own is not kept: no other
    // file could vouch for it.
    std::string manifestHash;
    // The objects' names are in the folder before the manifest that promises them.
    return SyncFolder(folder, error) &&
           WriteHashed(folder, kManifestName, ManifestText(manifest), platform, manifestHash, error) &&
           SyncFolder(folder, error);
}

// `manifest` is filled step by step, so it counts only when this returns true.
bool ReadBackup(const std::string& folder, TokenPlatform& platform, BackupManifest& manifest, Words& error) {
    std::string text;
    Words why;
    const std::string manifestPath = JoinPath(folder, kManifestName);
    // Asked separately so that a wrong folder gets a plainer message than a manifest that is there
    // but cannot be read.
    if (!PathExists(manifestPath)) {
        error = Tr("%s is no backup of velkor-clean: it has no manifest.json", {folder});
        return false;
    }
    if (!ReadWholeFile(manifestPath, text, why) || !ReadManifest(text, manifest, why)) {
        error = Tr("%s is no backup that can be read: %s", {folder, why});
        return false;
    }
    for (BackupObject& object : manifest.objects) {
        std::string bytes, der;
        if (!ReadHashed(folder, object.file, object.fileSha256, platform, bytes, why) ||
            (!object.derFile.empty() &&
             !ReadHashed(folder, object.derFile, object.derSha256, platform, der, why))) {
            error = Tr("the backup in %s is damaged: %s", {folder, why});
            return false;
        }
        if (!ReadObjectDocument(bytes, object, why)) {
            error = Tr("the backup in %s is damaged: %s: %s", {folder, object.file, why});
            return false;
        }
        // The hashes show that each file is unchanged, not that the two agree. This compares the
        // certificate's DER file with the CKA_VALUE in its document, byte by byte.
        if (!object.derFile.empty() && der != SavedBytes(object.attributes, CKA_VALUE)) {
            error = Tr("the backup in %s is damaged: %s is not the value that %s gives", {folder, object.derFile, object.file});
            return false;
        }
    }
    return true;
}

// "AB 12/3" becomes "AB_12_3". Different serials can end up with the same name, as "A/1" and "A_1"
// do; their backups then share a parent folder and are kept apart by time.
std::string SafeFolderName(const std::string& text) {
    std::string name;
    for (char c : text) name += IsPlainNameCharacter(c) ? c : '_';
    // "." and ".." name other folders.
    if (name.find_first_not_of('.') == std::string::npos) return "no-serial";
    return name;
}

bool DefaultBackupFolder(const std::string& serial, const std::string& time, std::string& folder, Words& error) {
    std::string root;
    if (!DefaultBackupRoot(root, error)) return false;
    std::string stamp;
    // Windows allows no colon in a file name. "2027-01-02T22:40:00Z" becomes "20270102T224000Z",
    // which still sorts by time.
    for (char c : time) {
        if (c != '-' && c != ':') stamp += c;
    }
    const std::string base = JoinPath(JoinPath(root, SafeFolderName(serial)), stamp);
    // Two runs in the same second each get a folder of their own.
    for (int again = 1; again < 1000; ++again) {
        // The first try uses the bare name, then come "-2" to "-999": 999 names in all, which is
        // where the 998 in the message comes from.
        folder = again == 1 ? base : base + "-" + std::to_string(again);
        bool taken = false;
        if (ClaimNewFolder(folder, taken, error)) return true;
        // Another name helps only against a collision. For other failures ClaimNewFolder has set
        // `error`, and the loop stops at once.
        if (!taken) return false;
    }
    error = Tr("%s and the next 998 names are taken", {base});
    return false;
}
