#include "zavlin/zavlin.h"
#include "zavlin/background.h"
#include "zavlin/cclstep.h"
#include "zavlin/cmdline.h"
#include "zavlin/hosttable.h"
#include "zavlin/query.h"
#include "zavlin/report.h"
#include "zavlin/search.h"
#include "zavlin/stackroom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *const ZavlinVersion = "V1.26";

static void PrintHelp()
{
    printf("Zavlin Z3950 %s\n", ZavlinVersion);
    for (int i = 0; i < HostCount; i++)
        printf("%4d. %s\n", i, HostTable[i].address);
}

static const char *ReportPath = "";

// The CCL qualifier file, read from the working directory.
static const char *const QualifierFile = "zavlin.bib";

// Closes the report; a report that could not be written completely (disk
// full, for example) must not be taken for a result: exit code 2.
static int CloseReport(FILE *report, int code)
{
    bool failed = ferror(report) != 0;
    if (fclose(report) != 0 || failed) {
        printf("xError: Write file err: %s\n", ReportPath);
        return 2;
    }
    return code;
}

// Ends a hit-list run: the exit-code line closes the report.
static int Finish(FILE *report, char recordMode, int code)
{
    if (!recordMode)
        fprintf(report, "exitcode:%d\n", code);
    return CloseReport(report, code);
}

int ZavlinMain(int argc, char **argv)
{
    LoadHostSettings(HostSettingsPath());

    if (argc > 1 && argv[1] && strcmp(argv[1], "-?") == 0) {
        PrintHelp();
        return 0;
    }

    ZavlinArgs args;
    ReadZavlinArgs(argc, argv, &args);
    if (args.testMode)
        printf("TESZT MOD: %s\n", args.testArg);

    bool typed = false;
    int hostNo = SelectHost(args.server, &typed);
    const HostEntry &entry = HostTable[hostNo];
    const char *address = typed ? args.server : entry.address;
    int codeSet = typed ? (hostNo == 10 ? 2 : 5) : entry.recordCodeSet;
    unsigned limit = ClampRecordLimit(args.limitText);

    // The report must not overwrite the files the run reads.
    const char *const keep[] = {HostSettingsPath(), QualifierFile, nullptr};
    FILE *report = CreateReportFile(args.reportPath, keep);
    if (!report) {
        printf("xError: Open file err: %s\n", args.reportPath);
        return 2;
    }
    ReportPath = args.reportPath;

    printf("Addr:%s (%s) %s, %s\n", address, args.proxy, args.reportPath,
           args.recordMode ? "MARC" : "");
    printf("HostNo: %d, OutChset: %d\n", hostNo, codeSet);

    if (!*address) {
        // The host table has no address for this entry (settings file
        // missing or without the entry): nothing to connect to.
        printf("xError: No address for server entry %d\n", hostNo);
        fprintf(report, "xError: No address for server entry %d\n", hostNo);
        return CloseReport(report, 1);
    }

    char *query = PrepareQuery(args.query, entry.treatment);
    char *pqf = nullptr;
    int ccl = QueryToPqf(query, QualifierFile, &pqf);
    if (ccl == CclNoQualifierFile) {
        free(query);
        return CloseReport(report, 1);
    }
    if (ccl != CclOk) {
        free(query);
        return Finish(report, args.recordMode, 3);
    }
    printf("Query: %s / %u\n", query, limit);
    printf("PQF: %s\n", pqf);

    if (args.background)
        ContinueInBackground(report);

    SearchRequest req;
    req.address = address;
    req.proxy = args.proxy;
    req.user = (entry.login && !typed && entry.user[0]) ? entry.user : nullptr;
    req.password = entry.password;
    req.pqf = pqf;
    req.limit = limit;
    req.codeSet = codeSet;
    req.recordMode = args.recordMode;
    req.trace = args.testMode;
    // YAZ parses the PQF text by recursion, one level for each operator
    // the query nests: on a stack sized from the text, whatever stack the
    // program was given.
    int code = 0;
    auto search = [&] { code = RunSearch(req, report); };
    RunWithStack(StackForText(strlen(pqf)), search);
    free(query);
    free(pqf);
    if (code == 1)
        return CloseReport(report, code); // a failed connection writes no exit-code line
    return Finish(report, args.recordMode, code);
}
