// Database open and close, step by step, with their report lines.
#include "db/dbopen.h"

#include "common/dbdesc_access.h"
#include "common/zxlog.h"
#include "db/access.h"
#include "db/dataset.h"
#include "db/dbdesc.h"
#include "db/recops.h"
#include "ndx/it_files.h"
#include "zxcore/zxfile.h"

#include <cstdio>
#include <cstring>
#include <vector>

uint32_t ReportVerbosity = 1;

namespace {

// Returned when LoadDbDesc gives no root.
constexpr uint32_t kCodeNoDescription = 109;
// Returned when the format or closed-state check of the information record fails.
constexpr uint32_t kCodeDamaged = 110;
constexpr uint32_t kCodeForeignFile = 111;
// A stamp-check error that also marks the information record as needing repair.
constexpr uint32_t kCodeNeedsRepair = 64;

// Steps that need the information record, in the order in which a request
// lacking it names its stage.
constexpr uint32_t kNeedsInfoRecord[] = {kDbRequireClosed, kDbRequireFormat, kDbStampStrict,
                                         kDbStampRenew,    kDbNewStamp,      kDbMarkOpen};

// Any of these steps needs the stamp comparison, made before the new stamp is taken.
constexpr uint32_t kStampSteps = kDbStampStrict | kDbStampRenew | kDbNewStamp;

// Steps the close must undo besides the description and the information
// record.
constexpr uint32_t kCloseWork =
    kDbDataFiles | kDbIndexes | kDbCustom | kDbMarkOpen | kDbCloseStamps | kDbHalfOpen;

// A null callback counts as a step that succeeds with 0.
uint32_t Call(DbStepCallback callback)
{
    return callback != nullptr ? callback() : 0;
}

// Overwrites the requested steps with those done so far, so a later CloseDatabase undoes just
// them.
uint32_t Fail(DatabaseOpenRequest *request, uint32_t done, uint32_t code, uint32_t stage)
{
    request->flags = done;
    request->error = code;
    request->stage = stage;
    return code;
}

} // namespace

// Steps run in this order: description, data files and information record, format and closed
// checks, the tool's open, new stamp, indexes, stamp check, extra step, the tool's after-open and
// the final write of the information record. Each tests its bit in the request and adds it to done
// on success.
uint32_t OpenDatabase(DatabaseOpenRequest *request)
{
    const uint32_t f = request->flags;
    // kDbAttempted keeps the done word nonzero even when no step succeeds.
    uint32_t done = kDbAttempted;

    // Steps that would work on an information record that is never read,
    // or on a data-file set that is never set up, are refused up front.
    if (!(f & kDbInfoRecord)) {
        // The first bit in array order names the stage: 0x40 with 0x200 and no 0x20 fails with
        // stage 0x40.
        for (uint32_t bit : kNeedsInfoRecord)
            if (f & bit)
                return Fail(request, done, kDbBadRequest, bit);
    } else if (!(f & kDbDataFiles)) {
        // The information record is read through the data-file set, so it cannot be asked for
        // alone.
        return Fail(request, done, kDbBadRequest, kDbInfoRecord);
    }

    if (f & kDbDescription) {
        // request->name may fill all 10 bytes with no terminator, so it is copied into a
        // terminated buffer.
        char name[sizeof request->name + 1];
        std::memcpy(name, request->name, sizeof request->name);
        name[sizeof request->name] = '\0';
        // CurrentDbDesc is set even when the load fails, then null.
        CurrentDbDesc = LoadDbDesc(name);
        if (!CurrentDbDesc)
            return Fail(request, done, kCodeNoDescription, kDbDescription);
        done |= kDbDescription;
    }

    if (f & kDbDataFiles) {
        // Keeps only the deferred-repair bit of the access mode, adding the write bit unless
        // read-only was asked.
        RecordAccessMode = ((f & kDbReadOnly) ? 0 : kAccessWrite) | (RecordAccessMode & kAccessRepairDeferred);
        // The hooks are replaced only as a pair.
        if (request->allocate != nullptr && request->release != nullptr) {
            RecordMemoryHooks.allocate = request->allocate;
            RecordMemoryHooks.release = request->release;
        }
        uint32_t code = InitDataFileSet();
        if (code != 0)
            return Fail(request, done, code, kDbDataFiles);
        done |= kDbDataFiles;
        if (f & kDbInfoRecord) {
            code = ReadInfoRecord(f);
            if (code != 0)
                return Fail(request, done, code, kDbInfoRecord);
            done |= kDbInfoRecord;
        }
    }

    if (f & kDbRequireFormat) {
        if (InfoFormatWord() != 3)
            return Fail(request, done, kCodeDamaged, kDbRequireFormat);
        done |= kDbRequireFormat;
    }

    if (f & kDbRequireClosed) {
        // With index files asked for, their open markings also count against a proper close.
        uint32_t bad = kInfoFilesOpen | kInfoNeedsRepair;
        if (f & kDbIndexes)
            bad |= kInfoIndexesOpen | kInfoIndexesOther;
        if (InfoFlags() & bad)
            return Fail(request, done, kCodeDamaged, kDbRequireClosed);
        done |= kDbRequireClosed;
    }

    if (f & kDbCustom) {
        const uint32_t code = Call(request->openCustom);
        if (code != 0)
            return Fail(request, done, code, kDbCustom);
        // kDbHalfOpen stays set until afterOpen succeeds, so a close in between calls
        // closeCustomHalfOpen.
        done |= kDbCustom | kDbHalfOpen;
    }

    bool stampsEqual = false;
    if (f & kStampSteps)
        stampsEqual = CompareStamps(CurrentNewStamp(), InfoLastOpenStamp()) == 0;

    if (f & kDbNewStamp) {
        // A fresh stamp is made and written only when the current stamp equals the last-open one;
        // otherwise the current stamp is kept, and the step counts as done either way.
        if (stampsEqual) {
            GenerationStamp fresh;
            NewStamp(&fresh);
            SetCurrentNewStamp(fresh);
            const uint32_t code = StampDataFile(kInfoPhysicalFile, InMemoryStampBlock(), kStampWrite);
            if (code != 0)
                return Fail(request, done, code, kDbNewStamp);
        }
        done |= kDbNewStamp;
    }

    if (f & kDbIndexes) {
        // The step is the tool's, but the index files are the engine's: a
        // step that fails part-way (its hit-set file not opened after the
        // index files, say) leaves none of the files it opened open, locked
        // or registered, since the close does not undo a step that failed.
        const std::vector<bool> before = IndexSetsInUse();
        const uint32_t code = Call(request->openIndexes);
        if (code != 0) {
            CloseIndexSetsOpenedSince(before);
            return Fail(request, done, code, kDbIndexes);
        }
        done |= kDbIndexes;
    }

    if (f & (kDbStampStrict | kDbStampRenew)) {
        // With the stamps different and no new stamp taken, the current and last-open stamps trade
        // places before the check.
        if (!stampsEqual && !(f & kDbNewStamp)) {
            const GenerationStamp fileStamp = CurrentNewStamp();
            SetCurrentNewStamp(InfoLastOpenStamp());
            SetInfoLastOpenStamp(fileStamp);
        }
        uint16_t mode = kStampRead;
        if (f & kDbStampStrict)
            mode |= kStampStrict;
        if (f & kDbStampRenew)
            mode |= kStampRenew;
        const uint32_t code = CheckStampsAndFlush(mode, (f & kDbIndexes) ? request->checkIndexStamps : nullptr);
        if (code != 0) {
            // Code 64 also writes the needs-repair flag into the information record; the stage
            // reported is both stamp bits, 0x180.
            if (code == kCodeNeedsRepair) {
                SetInfoFlags(InfoFlags() | kInfoNeedsRepair);
                WriteInfoRecord();
            }
            return Fail(request, done, code, kDbStampStrict | kDbStampRenew);
        }
        done |= kDbStampStrict | kDbStampRenew;
    }

    // The close-stamps step has no open work; it is only recorded so that the close carries it
    // out.
    done |= f & kDbCloseStamps;

    if (f & kDbExtra) {
        const uint32_t code = Call(request->openExtra);
        if (code != 0)
            return Fail(request, done, code, kDbExtra);
        done |= kDbExtra;
    }

    if (f & kDbCustom) {
        const uint32_t code = Call(request->afterOpen);
        if (code != 0)
            return Fail(request, done, code, kDbCustom);
        // Clearing kDbHalfOpen switches a later close to closeCustom.
        done &= ~kDbHalfOpen;
    }

    // Stores the current stamp as the last-open one and sets the files-open and indexes-open flags
    // before writing the record.
    if (f & (kDbNewStamp | kDbMarkOpen)) {
        SetInfoLastOpenStamp(CurrentNewStamp());
        SetInfoFlags(InfoFlags() | kInfoFilesOpen | kInfoIndexesOpen);
        const uint32_t code = WriteInfoRecord();
        if (code != 0)
            return Fail(request, done, code, kDbMarkOpen);
        done |= kDbMarkOpen;
    } else if (f & kDbStampRenew) {
        // With renew alone the record is rewritten only when the stamps differed.
        if (!stampsEqual) {
            SetInfoLastOpenStamp(CurrentNewStamp());
            const uint32_t code = WriteInfoRecord();
            if (code != 0)
                return Fail(request, done, code, kDbStampRenew);
        }
        done |= kDbStampRenew;
    }

    request->flags = done;
    request->error = 0;
    request->stage = 0;
    return 0;
}

// Undoes in reverse order: close stamps, the open marking, data files, the tool's close, indexes,
// description and information record. Each step goes on after a failure, adds its bits to state
// and clears its bit in flags; the first error is returned.
uint32_t CloseDatabase(DatabaseOpenRequest *request)
{
    // d keeps the done word; flags keeps only undoable steps, so kDbAttempted, kDbExtra and the
    // check bits drop at once.
    uint32_t d = request->flags;
    request->state = 0;
    request->flags = d & (kDbDescription | kDbDataFiles | kDbIndexes | kDbCustom | kDbInfoRecord |
                          kDbMarkOpen | kDbCloseStamps | kDbHalfOpen);
    uint32_t first = 0;
    auto failed = [&](uint32_t code, uint32_t stateBits) {
        if (code == 0)
            return;
        if (first == 0)
            first = code;
        request->state |= stateBits;
    };
    // Stamp and open-marking work both need the information record read through a set-up data-file
    // set.
    const bool haveInfo = (d & (kDbDataFiles | kDbInfoRecord)) == (kDbDataFiles | kDbInfoRecord);

    if ((d & kDbCloseStamps) && haveInfo) {
        if (d & kDbMarkOpen)
            SetInfoLastOpenStamp(CurrentNewStamp());
        failed(CheckStampsAndFlush(kStampRead | kStampRenew, (d & kDbIndexes) ? request->checkIndexStamps : nullptr),
               kDbCloseStamps);
    }
    // Cleared even when skipped or failed, so a second close does not retry it.
    request->flags &= ~kDbCloseStamps;

    if ((d & kDbMarkOpen) && haveInfo) {
        // Data files are flushed, then indexes, and only then are the open flags cleared and
        // written; the first failure stops the chain and is charged to kDbMarkOpen.
        uint32_t code = FlushAllDataFiles();
        if (code == 0 && (d & kDbIndexes))
            code = Call(request->flushIndexes);
        if (code == 0) {
            uint32_t flags = InfoFlags() & ~kInfoFilesOpen;
            if (d & kDbIndexes)
                flags &= ~kInfoIndexesOpen;
            SetInfoFlags(flags);
            code = WriteInfoRecord();
        }
        failed(code, kDbMarkOpen);
    }
    request->flags &= ~kDbMarkOpen;

    if (d & kDbDataFiles) {
        failed(CloseAllDataFiles(), kDbDataFiles);
        // A data file whose close failed is still open in the set: the step
        // stays in the flags, so that closing with the request again
        // retries it.
        if (DataFiles.fileNumbers == nullptr)
            request->flags &= ~kDbDataFiles;
    }

    if (d & kDbCustom) {
        // A failed stamp or marking close makes the tool's close take its half-open form, as if
        // afterOpen had not run.
        if (request->state & (kDbMarkOpen | kDbCloseStamps))
            d |= kDbHalfOpen;
        const uint32_t code = Call((d & kDbHalfOpen) ? request->closeCustomHalfOpen : request->closeCustom);
        failed(code, d & (kDbHalfOpen | kDbCustom));
        request->flags &= ~(kDbCustom | kDbHalfOpen);
    }

    // Indexes close after the tool's close; with no closeIndexes the step just counts as undone.
    if ((request->flags & kDbIndexes) && request->closeIndexes != nullptr)
        failed(request->closeIndexes(), kDbIndexes);
    request->flags &= ~kDbIndexes;

    if (d & kDbDescription) {
        FreeDescription();
        request->flags &= ~kDbDescription;
    }
    if (d & kDbInfoRecord) {
        ReleaseInfoRecord();
        request->flags &= ~kDbInfoRecord;
    }
    request->flags &= ~kDbHalfOpen;

    // An error left by the open is kept; the close's first error fills error only when there was
    // none, though it is still returned.
    if (request->error == 0)
        request->error = first;
    return first;
}

namespace {

// Report text for the failing step; buffer is used only for texts carrying the name or the file
// kind.
const char *OpenStageText(const DatabaseOpenRequest *request, char *buffer, size_t size)
{
    if (request->error == 0)
        return "Ok";
    const uint32_t stage = request->stage;
    if (stage == kDbDescription) {
        char name[sizeof request->name + 1];
        std::memcpy(name, request->name, sizeof request->name);
        name[sizeof request->name] = '\0';
        std::snprintf(buffer, size, "%s%s)", "Adatbázis leírás betöltés (", name);
        return buffer;
    }
    if (stage == kDbDataFiles || stage == kDbIndexes) {
        std::snprintf(buffer, size, "%s (%sfile)", "Adatbázis megnyitás ", (stage & kDbIndexes) ? "index" : "adat");
        return buffer;
    }
    if (stage == kDbInfoRecord)
        return "Adatbázis olvasás (információs rekord)";
    if (stage == kDbRequireFormat || stage == kDbRequireClosed)
        return "Sérült v. nem létező adatbázis";
    // Tests the error, not the stage, so any remaining stage with that code gets this text.
    if (request->error == kCodeForeignFile)
        return "Nem összetartozó adatbázis file-ok";
    return "Adatbázis megnyitás";
}

} // namespace

// Verbosity 1 and 2 run the open first in silence; 2 never prints, 1 prints only on failure, and
// any other value prints the heading before the open and the result after it.
uint32_t OpenDatabaseReported(DatabaseOpenRequest *request)
{
    if (request == nullptr || request->flags == 0)
        return 0;
    const uint32_t verbosity = ReportVerbosity;
    const bool ranFirst = verbosity == 1 || verbosity == 2;
    if (ranFirst) {
        OpenDatabase(request);
        if (request->error == 0 || verbosity == 2)
            return request->error;
    }
    PrintAndLog("\nAdatbázis megnyitása ........ ");
    if (!ranFirst)
        OpenDatabase(request);
    // The error is printed in decimal and the stage in hexadecimal.
    if (request->error != 0)
        PrintAndLog("Sikertelen\n      Hiba (%d/%x) : ", (int)request->error, (unsigned)request->stage);
    char buffer[96];
    PrintAndLog("%s.\n", OpenStageText(request, buffer, sizeof buffer));
    return request->error;
}

uint32_t CloseDatabaseReported(DatabaseOpenRequest *request)
{
    if (request == nullptr || request->flags == 0)
        return 0;
    const uint32_t verbosity = ReportVerbosity;
    // Reported only when the done word holds close work, the open succeeded (stage 0) and
    // verbosity is not 2; verbosity 1 also needs a failed close step.
    if ((request->flags & kCloseWork) && request->stage == 0 && verbosity != 2) {
        CloseDatabase(request);
        if (!(verbosity == 1 && request->state == 0)) {
            // Code 64 with only the data-file close failed is reported as closed with data files
            // to repair.
            const char *word = "Sikertelen";
            if (request->error == 0)
                word = "Ok";
            else if (request->error == kCodeNeedsRepair && request->state == kDbDataFiles)
                word = "Ok (javítandó adatfile-ok !)";
            PrintAndLog("\nAdatbázis lezárása .......... %s (%d/%x)\n\n", word, (int)request->error,
                        (unsigned)request->state);
        }
    } else {
        CloseDatabase(request);
    }
    return request->error;
}
