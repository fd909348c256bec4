/*
 * Reads the attributes of the objects that go and can be saved, writes them as one backup, and
 * then marks them as saved in the record. Every read comes before the write, and the caller
 * destroys only after true, so a failure leaves the token's objects in place. The reads use the
 * session and handles of the run that built the plan.
 */
#include "cli/run/BackupStep.h"

#include "cli/backup/BackupFolder.h"
#include "cli/report/BackupWords.h"
#include "cli/report/FailedCallText.h"
#include "cli/report/Keywords.h"
#include "cli/report/PlanWords.h"
#include "token/SavedObject.h"

namespace {

bool Failed(TextReport& report, RunRecord& record, const Words& why) {
    report.Error(record, Tr("the backup could not be written: %s; nothing was destroyed", {why}));
    // Returned so that a caller can tell the error and stop in one statement.
    return false;
}

}  // namespace

void SayWhatCanBeSaved(TextReport& report, const RunRecord& record, const Options& options) {
    for (const Words& line : SaveableWords(record, options.noBackup)) report.Say(line);
}

bool SaveBeforeDestroying(TextReport& report, RunRecord& record, const Options& options, CleanUpRun& cleanUp,
                          TokenPlatform& platform) {
    if (options.noBackup) return true;
    BackupManifest manifest;
    std::vector<std::size_t> saved;
    for (std::size_t k = 0; k < record.objects.size(); ++k) {
        const ObjectRecord& object = record.objects[k];
        if (!object.destroy || !object.saveable) continue;
        BackupObject entry;
        CK_RV rv = CKR_OK;
        const int result = ReadSavedAttributes(cleanUp.Module(), cleanUp.Session(), object.handle,
                                               AttributesToSave(object.objectClass, object.hasKeyType, object.keyType),
                                               entry.attributes, rv);
        // Set before the result is looked at, so that a failed read still shows in the record as a
        // backup that was wanted.
        record.backup.wanted = true;
        if (result != kClearSuccess) {
            return Failed(report, record,
                          Tr("reading %s: %s", {ObjectWords(object), DescribeFailedCall("C_GetAttributeValue", rv)}));
        }
        manifest.objects.push_back(entry);
        saved.push_back(k);
    }
    // With nothing to save no folder is made, and the destroys may go on.
    if (saved.empty()) return true;
    const TokenSummary& token = record.token;
    manifest.token = {token.label, token.manufacturer, token.model, token.serial};
    manifest.time = Rfc3339(platform.CurrentTime());
    manifest.toolVersion = VELKOR_VERSION;
    std::string folder = options.backup;
    Words error;
    // The default folder is worked out only when --backup gave none, and from the manifest's time,
    // which must be set by then.
    if (folder.empty() && !DefaultBackupFolder(token.serial, manifest.time, folder, error)) {
        return Failed(report, record, error);
    }
    // Recorded before the write, so the record names the folder even when the write fails; the
    // marks of success wait until it returns.
    record.backup.folder = folder;
    if (!WriteBackup(folder, manifest, platform, error)) return Failed(report, record, error);
    record.backup.written = true;
    for (std::size_t k : saved) record.objects[k].saved = true;
    report.Say(TrPlural("Saved %s object to %s first.", "Saved %s objects to %s first.", saved.size(),
                        {std::to_string(saved.size()), folder}));
    return true;
}
