/*
 * Turns the record's backup and restore into JSON objects for the report, with results as fixed
 * keywords. Both functions only read the record, so they show what the run had noted by then.
 */
#include "cli/report/BackupJson.h"

#include "cli/report/Keywords.h"
#include "token/CkrNames.h"

using nlohmann::json;

namespace {

const char* ResultKeyword(RestoreResult result) {
    switch (result) {
    case RestoreResult::kNotTried:
        return "not-tried";
    case RestoreResult::kOnTheToken:
        return "on-the-token";
    case RestoreResult::kCreated:
        return "created";
    case RestoreResult::kFailed:
        return "failed";
    }
    // Reached only by a value outside the enumerators.
    return "not-tried";
}

}  // namespace

json BackupJson(const RunRecord& record) {
    // Started as arrays, so that an empty list is written as [] and not as null.
    json saved = json::array(), unsaved = json::array();
    for (const ObjectRecord& object : record.objects) {
        if (!object.destroy) continue;
        // Two separate tests: an object that could be saved but was not lands in neither list.
        if (object.saved) saved.push_back(object.ref);
        if (!object.saveable) unsaved.push_back(object.ref);
    }
    return {
        {"folder", record.backup.folder.empty() ? json() : json(record.backup.folder)},
        {"written", record.backup.written},
        {"saved", saved},
        {"cannot_be_saved", unsaved},
    };
}

json RestoreJson(const RestoreRecord& restore) {
    json objects = json::array();
    for (const RestoredObject& object : restore.objects) {
        json entry = {
            {"file", object.file},
            {"class", ClassKeyword(object.objectClass)},
            {"id", HexBytes(object.id)},
            {"label", object.label},
            {"result", ResultKeyword(object.result)},
        };
        // The handle and the error each appear only with the result they belong to, so a reader
        // must expect them to be missing.
        if (object.result == RestoreResult::kCreated) entry["handle"] = object.handle;
        if (object.result == RestoreResult::kFailed) entry["error"] = DescribeRv(object.rv);
        objects.push_back(entry);
    }
    json document = {{"folder", restore.folder}, {"read", restore.read}, {"objects", objects}};
    // Time, token and counts stay out unless the backup was read whole, which keeps "not read"
    // apart from a count of 0.
    if (restore.read) {
        document["time"] = restore.time;
        document["token_serial"] = restore.serial;
        document["token_label"] = restore.label;
        document["created"] = restore.Count(RestoreResult::kCreated);
        document["failed"] = restore.Count(RestoreResult::kFailed);
        document["on_the_token"] = restore.Count(RestoreResult::kOnTheToken);
    }
    return document;
}
