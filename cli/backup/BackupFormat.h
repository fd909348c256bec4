// A backup folder's documents, as text: the manifest (manifest.json) that names the token, the
// time, the tool and each object's files with their SHA-256, and one JSON document per object
// with the attributes that create it again (a certificate's DER also beside it, as NN-cert.der).
// The format is for any tool to read: cli/velkor-clean.1 (BACKUP) describes it.
#pragma once
#include <string>
#include <vector>

#include "cli/lang/Words.h"
#include "token/Cryptoki.h"
#include "token/SavedObject.h"

constexpr int kBackupFormatVersion = 1;

// The token a backup was made of, its texts trimmed.
struct BackupToken {
    std::string label;
    std::string manufacturer;
    std::string model;
    std::string serial;
};

// One saved object: its attributes, and the names of its files in the folder.
struct BackupObject {
    std::vector<SavedAttribute> attributes;
    std::string file;     // "01-cert.json"
    std::string derFile;  // a certificate's value on its own, "01-cert.der"; "" for a key
    std::string fileSha256;  // hex, of each file's bytes, as the manifest gives them
    std::string derSha256;
};

struct BackupManifest {
    BackupToken token;
    std::string time;         // RFC 3339, UTC
    std::string toolVersion;
    std::vector<BackupObject> objects;  // the files; their attributes come from the object documents
};

// A character that a backup's file and folder names keep as it is: an ASCII letter or digit, '-',
// '_' or '.'.
bool IsPlainNameCharacter(char c);

// The object's class as its attributes give it; kClassUnreadable (token/TokenObjectEntry.h) without.
CK_OBJECT_CLASS SavedClass(const std::vector<SavedAttribute>& attributes);
// A saved attribute's bytes as text: "" when it is not saved.
std::string SavedBytes(const std::vector<SavedAttribute>& attributes, CK_ATTRIBUTE_TYPE type);

std::string ObjectDocumentText(const BackupObject& object);
// The attributes of an object document; false with `error` for one that is not as written.
bool ReadObjectDocument(const std::string& text, BackupObject& object, Words& error);

std::string ManifestText(const BackupManifest& manifest);
bool ReadManifest(const std::string& text, BackupManifest& manifest, Words& error);
