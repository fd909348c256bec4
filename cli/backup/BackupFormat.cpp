/*
 * Converts a backup's manifest and its object documents to JSON text and back, without touching
 * the disk. Attributes are held as raw bytes in memory and written as a number, a boolean or hex,
 * whichever suits their kind. BackupFolder calls ObjectDocumentText for each object before
 * ManifestText, because the manifest lists the hashes of the finished documents. The reading
 * functions treat the text as possibly wrong: they check the shape before they use a member, and
 * report the first thing that does not fit.
 */
#include "cli/backup/BackupFormat.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "cli/report/JsonReport.h"
#include "cli/report/Keywords.h"
#include "token/AttributeBatch.h"
#include "token/TokenObjectEntry.h"

using nlohmann::json;

namespace {

// ReadManifest compares this text exactly, so changing it would make existing backups unreadable.
const char kFormatName[] = "velkor-clean backup";

// Gives the value in this machine's own byte order and width, which is how Cryptoki passes a
// CK_ULONG attribute.
std::string UlongBytes(CK_ULONG value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(&bytes[0], &value, sizeof value);
    return bytes;
}

// The type's number is what ReadAttribute goes by; the name is there for people who open the file.
json AttributeJson(const SavedAttribute& attribute) {
    json entry = {{"type", attribute.type}, {"name", SavedAttributeName(attribute.type)}};
    const AttributeKind kind = KindOfAttribute(attribute.type);
    // Numbers are written as numbers, not as bytes, because the width of CK_ULONG and its byte
    // order differ between systems. A value whose length does not fit its kind falls through to
    // hex, so its bytes are kept as they are.
    if (kind == AttributeKind::kNumber && attribute.value.size() == sizeof(CK_ULONG)) {
        CK_ULONG number = 0;
        std::memcpy(&number, attribute.value.data(), sizeof number);
        entry["number"] = number;
    } else if (kind == AttributeKind::kBool && attribute.value.size() == 1) {
        // Any byte other than zero counts as true, and ReadAttribute turns true back into the byte
        // 1.
        entry["bool"] = attribute.value[0] != 0;
    } else {
        entry["hex"] = HexBytes(attribute.value);
    }
    return entry;
}

// The member that is present decides the form, not the attribute's kind, so a number that was
// saved as hex for its odd length comes back with the same bytes. A negative or fractional type is
// refused.
bool ReadAttribute(const json& entry, SavedAttribute& attribute) {
    if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_number_unsigned()) return false;
    attribute.type = entry["type"].get<CK_ATTRIBUTE_TYPE>();
    if (entry.contains("number") && entry["number"].is_number_unsigned()) {
        attribute.value = UlongBytes(entry["number"].get<CK_ULONG>());
        return true;
    }
    if (entry.contains("bool") && entry["bool"].is_boolean()) {
        attribute.value = std::string(1, entry["bool"].get<bool>() ? '\1' : '\0');
        return true;
    }
    return entry.contains("hex") && entry["hex"].is_string() && ParseHex(entry["hex"].get<std::string>(), attribute.value);
}

// A file of the folder itself: no path, nothing hidden.
bool IsPlainFileName(const std::string& name) {
    // Refusing a leading dot also rules out "." and "..". Slashes, backslashes and colons fail in
    // the loop below, so no name can lead out of the folder.
    if (name.empty() || name[0] == '.') return false;
    for (char c : name) {
        if (!IsPlainNameCharacter(c)) return false;
    }
    return true;
}

}  // namespace

// The ranges are spelled out so that the locale has no say, and each byte of a non-ASCII letter is
// refused. SafeFolderName uses the same set, so a change here also changes the names of default
// backup folders.
bool IsPlainNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

// Returns kClassUnreadable if the attribute is missing or has another length than a class, so
// callers can compare the result without a check of their own.
CK_OBJECT_CLASS SavedClass(const std::vector<SavedAttribute>& attributes) {
    const SavedAttribute* found = FindSavedAttribute(attributes, CKA_CLASS);
    if (found == nullptr || found->value.size() != sizeof(CK_OBJECT_CLASS)) return kClassUnreadable;
    CK_OBJECT_CLASS objectClass = 0;
    // Copied instead of cast, because the string's bytes need not be aligned for a
    // CK_OBJECT_CLASS.
    std::memcpy(&objectClass, found->value.data(), sizeof objectClass);
    return objectClass;
}

// A missing attribute and an empty one look the same to the caller; where that matters,
// FindSavedAttribute tells them apart.
std::string SavedBytes(const std::vector<SavedAttribute>& attributes, CK_ATTRIBUTE_TYPE type) {
    const SavedAttribute* found = FindSavedAttribute(attributes, type);
    return found != nullptr ? found->value : std::string();
}

// Class, ID and label are repeated at the top for a human reader. ReadObjectDocument takes them
// from the attribute list alone, so editing them there changes nothing.
std::string ObjectDocumentText(const BackupObject& object) {
    json attributes = json::array();
    for (const SavedAttribute& attribute : object.attributes) attributes.push_back(AttributeJson(attribute));
    json document = {
        {"class", ClassKeyword(SavedClass(object.attributes))},
        {"id", HexBytes(SavedBytes(object.attributes, CKA_ID))},
        {"label", SavedBytes(object.attributes, CKA_LABEL)},
        {"attributes", attributes},
    };
    if (!object.derFile.empty()) document["der"] = object.derFile;
    return JsonText(document);
}

bool ReadObjectDocument(const std::string& text, BackupObject& object, Words& error) {
    // With exceptions turned off, broken JSON yields a discarded value, which the next test turns
    // into an ordinary error.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("attributes") ||
        !document["attributes"].is_array()) {
        error = Tr("it is no object of a backup");
        return false;
    }
    // The object arrives from ReadManifest with its file names and hashes set. Only the attributes
    // are replaced, since ReadBackup still needs the names afterwards.
    object.attributes.clear();
    for (const json& entry : document["attributes"]) {
        SavedAttribute attribute;
        if (!ReadAttribute(entry, attribute)) {
            error = Tr("an attribute does not read");
            return false;
        }
        object.attributes.push_back(attribute);
    }
    // The class is judged by the CKA_CLASS attribute, not by the document's "class" member.
    // Anything else, including a private key or an object without a readable class, is refused.
    const CK_OBJECT_CLASS objectClass = SavedClass(object.attributes);
    if (objectClass != CKO_CERTIFICATE && objectClass != CKO_PUBLIC_KEY) {
        error = Tr("it holds neither a certificate nor a public key");
        return false;
    }
    return true;
}

// Expects the file names and hashes to be filled in already; it copies them and computes none.
std::string ManifestText(const BackupManifest& manifest) {
    json objects = json::array();
    for (const BackupObject& object : manifest.objects) {
        json entry = {{"file", object.file}, {"sha256", object.fileSha256}};
        // The DER name and its hash go in together or not at all, and ReadManifest insists on the
        // same pairing.
        if (!object.derFile.empty()) {
            entry["der"] = object.derFile;
            entry["der_sha256"] = object.derSha256;
        }
        objects.push_back(entry);
    }
    const json document = {
        {"format", kFormatName},
        {"format_version", kBackupFormatVersion},
        {"tool", {{"name", "velkor-clean"}, {"version", manifest.toolVersion}}},
        {"time", manifest.time},
        {"token",
         {{"label", manifest.token.label},
          {"manufacturer", manifest.token.manufacturer},
          {"model", manifest.token.model},
          {"serial", manifest.token.serial}}},
        {"objects", objects},
    };
    return JsonText(document);
}

bool ReadManifest(const std::string& text, BackupManifest& manifest, Words& error) {
    const json document = json::parse(text, nullptr, false);
    std::string format;
    if (document.is_discarded() || !StringMember(document, "format", format) || format != kFormatName) {
        error = Tr("its manifest.json is no manifest of a velkor-clean backup");
        return false;
    }
    // Only the exact version is accepted, older and newer ones alike are refused. The contains
    // call is also true for JSON objects alone, so the value calls below, which throw on other
    // types, are reached with an object.
    if (!document.contains("format_version") || document["format_version"] != kBackupFormatVersion) {
        error = Tr("its manifest.json is of another version of the format");
        return false;
    }
    // A missing member becomes a JSON null, which is not an array, so a manifest without "objects"
    // fails the check below. An empty array passes and gives a backup with no objects.
    const json token = document.value("token", json());
    const json objects = document.value("objects", json());
    BackupToken& named = manifest.token;
    if (!StringMember(document, "time", manifest.time) || !StringMember(token, "label", named.label) ||
        !StringMember(token, "manufacturer", named.manufacturer) || !StringMember(token, "model", named.model) ||
        !StringMember(token, "serial", named.serial) || !objects.is_array()) {
        error = Tr("its manifest.json lacks the token, the time or the objects");
        return false;
    }
    const json tool = document.value("tool", json());
    // The tool's version is only informative, so a manifest without it is still accepted. Clearing
    // the field keeps an earlier value of the caller's from passing as this backup's.
    if (!StringMember(tool, "version", manifest.toolVersion)) manifest.toolVersion.clear();
    manifest.objects.clear();
    for (const json& entry : objects) {
        BackupObject object;
        if (!StringMember(entry, "file", object.file) || !StringMember(entry, "sha256", object.fileSha256) ||
            (entry.contains("der") &&
             (!StringMember(entry, "der", object.derFile) || !StringMember(entry, "der_sha256", object.derSha256)))) {
            error = Tr("its manifest.json names an object without its file or hash");
            return false;
        }
        // This has to come before the object is added, because ReadBackup joins these names to the
        // folder and opens them with no check of its own. "../x.json" fails on its first
        // character, "a/b.json" on the slash.
        if (!IsPlainFileName(object.file) || (!object.derFile.empty() && !IsPlainFileName(object.derFile))) {
            error = Tr("its manifest.json names a file outside the folder");
            return false;
        }
        manifest.objects.push_back(object);
    }
    return true;
}
