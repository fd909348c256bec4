/*
 * Puts the objects of a backup back on the token in two steps. ReadBackupForToken reads the
 * folder, refuses a backup of another token and lists its objects in record.restore. RestoreBackup
 * then looks for each of them on the token, shows the plan, asks unless options.yes is set, and
 * creates those not found. The second step needs the first to have succeeded on the same record,
 * because backup.objects[k] and restore.objects[k] are paired by index.
 */
#include "cli/run/RestoreStep.h"

#include <string>

#include "cli/backup/BackupFolder.h"
#include "cli/report/BackupWords.h"
#include "cli/report/FailedCallText.h"
#include "cli/report/TextTable.h"
#include "token/CkrNames.h"
#include "token/SavedObject.h"

namespace {

// For use before the first create only, since the message promises that nothing was created.
int Refuse(TextReport& report, RunRecord& record, const Words& why) {
    report.Error(record, Tr("%s; nothing was created", {why}));
    return kExitFailure;
}

}  // namespace

int ReadBackupForToken(TextReport& report, RunRecord& record, const Options& options, TokenPlatform& platform,
                       BackupManifest& backup) {
    RestoreRecord& restore = record.restore;
    restore.asked = true;
    restore.folder = options.restore;
    Words error;
    if (!ReadBackup(options.restore, platform, backup, error)) return Refuse(report, record, error);
    const TokenSummary& token = record.token;
    // The serial tells two tokens of one model apart, the label two tokens of a module without serials.
    if (backup.token.serial != token.serial || backup.token.label != token.label) {
        return Refuse(report, record,
                      Tr("the backup in %s was made of token '%s' (serial %s), not of this one",
                         {Printable(options.restore), Printable(backup.token.label), Printable(backup.token.serial)}));
    }
    // Set only past the refusals: a refused backup leaves `asked` and `folder` in the record, but
    // neither this nor a list of objects.
    restore.read = true;
    restore.time = backup.time;
    restore.serial = backup.token.serial;
    restore.label = backup.token.label;
    // One entry per backup object, in the same order, which RestoreBackup relies on. The entries
    // are appended, so restore.objects must be empty before.
    for (const BackupObject& object : backup.objects) {
        RestoredObject entry;
        entry.file = object.file;
        entry.objectClass = SavedClass(object.attributes);
        entry.id = SavedBytes(object.attributes, CKA_ID);
        entry.label = SavedBytes(object.attributes, CKA_LABEL);
        restore.objects.push_back(entry);
    }
    return kExitDone;
}

int RestoreBackup(TextReport& report, Console& console, RunRecord& record, const Options& options,
                  CleanUpRun& cleanUp, const BackupManifest& backup) {
    RestoreRecord& restore = record.restore;
    std::size_t missing = 0;
    for (std::size_t k = 0; k < backup.objects.size(); ++k) {
        bool found = false;
        // All searches are done before anything is created, so a failing one can still end the run
        // with the token unchanged.
        const CK_RV rv = FindSavedObject(cleanUp.Module(), cleanUp.Session(), backup.objects[k].attributes, found);
        if (rv != CKR_OK) {
            report.Error(record, Tr("searching the token: %s; nothing was created",
                                    {DescribeFailedCall("C_FindObjectsInit", rv)}));
            return kExitFailure;
        }
        // A missing object stays kNotTried if the run ends as a dry run or is declined; otherwise
        // the create loop replaces it.
        restore.objects[k].result = found ? RestoreResult::kOnTheToken : RestoreResult::kNotTried;
        missing += found ? 0 : 1;
    }
    for (const Words& line : RestorePlanWords(restore)) report.Say(line);
    // Tested before `missing`, so a dry run ends as kDryRun even when every object is already on
    // the token.
    if (options.dryRun) {
        record.outcome = RunOutcome::kDryRun;
        report.Say(Tr("Dry run: nothing was created."));
        return kExitDone;
    }
    if (missing == 0) {
        record.outcome = RunOutcome::kNothingToRestore;
        report.Say(Tr("Nothing to put back: every object of the backup is on the token."));
        return kExitDone;
    }
    if (!options.yes) {
        const Words question = TrPlural("Put %s object back on token '%s'? Any answer but y or yes creates nothing. [y/N]",
                                        "Put %s objects back on token '%s'? Any answer but y or yes creates nothing. [y/N]",
                                        missing, {std::to_string(missing), Printable(record.token.label)});
        // Declining is a normal end, not an error: the exit status is kExitDone, and only the
        // outcome tells the difference.
        if (!report.Ask(question)) {
            record.outcome = RunOutcome::kDeclined;
            report.Say(Tr("Nothing was created."));
            return kExitDone;
        }
    }
    // As the destroys, the creates are finished and told before an interrupt ends the run.
    console.HoldInterrupts();
    for (std::size_t k = 0; k < backup.objects.size(); ++k) {
        RestoredObject& object = restore.objects[k];
        // Without this skip, an object that was found would be created a second time.
        if (object.result == RestoreResult::kOnTheToken) continue;
        // A failed create does not stop the loop. With 5 objects and 2 of them on the token, 3
        // creates are tried, and the third still runs when the second fails. Each return value is
        // kept in the record with its object.
        object.rv = CreateSavedObject(cleanUp.Module(), cleanUp.Session(), backup.objects[k].attributes, object.handle);
        if (object.rv == CKR_OK) {
            object.result = RestoreResult::kCreated;
            report.Say(Tr("put back %s", {RestoredObjectWords(object)}));
        } else {
            object.result = RestoreResult::kFailed;
            report.Error(record, Tr("%s not put back: %s", {RestoredObjectWords(object),
                                                             DescribeFailedCall("C_CreateObject", object.rv)}));
        }
    }
    report.Say(RestoredSummary(restore));
    // One failure makes the whole run kRestoreFailed, yet the objects created before or after it
    // stay on the token; nothing is rolled back.
    const bool failed = restore.Count(RestoreResult::kFailed) > 0;
    record.outcome = failed ? RunOutcome::kRestoreFailed : RunOutcome::kRestored;
    return failed ? kExitFailure : kExitDone;
}
