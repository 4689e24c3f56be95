#include "zavlin/zavlin.h"
#include "zavlin/background.h"
#include "zavlin/cclstep.h"
#include "zavlin/cmdline.h"
#include "zavlin/hosttable.h"
#include "zavlin/query.h"
#include "zavlin/report.h"
#include "zavlin/search.h"
#include "zxcore/zxfile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <unistd.h>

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
    // A caller may start the program with standard descriptors closed; the
    // report or the parse's pipe would then take their numbers, and console
    // lines would go into them.
    if (!FileOpenStandardDescriptors()) {
        int e = errno;
        fprintf(stderr, "xError: Standard descriptors: %s\n", strerror(e));
        return 2;
    }
    // A write past the caller's file-size limit (ulimit -f) fails, and the
    // report that could not be written whole ends the run with exit code
    // 2, instead of the signal ending it with nothing said.
    signal(SIGXFSZ, SIG_IGN);
    // The run's threads (the connection, a step's stack) take their memory
    // from the one arena: another one would reserve 64 MiB of address
    // space, which a caller's ulimit -v counts, and cost its making.
    mallopt(M_ARENA_MAX, 1);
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
    CclParse parse;
    char why[256];
    int ccl = StartCclParse(query, QualifierFile, &parse, why, sizeof why);
    if (ccl == CclNoQualifierFile) {
        free(query);
        return CloseReport(report, 1);
    }
    if (ccl == CclNotStarted) {
        // Not the query's fault: the run cannot go on.
        fprintf(report, "xError: CCL parse not started (%s)\n", why);
        free(query);
        return CloseReport(report, 1);
    }
    if (ccl != CclOk) {
        free(query);
        return Finish(report, args.recordMode, 3);
    }

    SearchRequest req;
    req.address = address;
    req.proxy = args.proxy;
    req.user = (entry.login && !typed && entry.user[0]) ? entry.user : nullptr;
    req.password = entry.password;
    req.pqf = nullptr;
    req.limit = limit;
    req.codeSet = codeSet;
    req.recordMode = args.recordMode;
    req.trace = args.testMode;

    // The connection is made while the child parses, on a thread, where
    // that changes nothing the run prints: not in test mode (its trace
    // lines come after the query's), not with a proxy (its line too), not
    // in the background (the connection belongs to the background
    // process).  What the connection would print is held back until the
    // query is known to search.  A query error ends the run at once,
    // without waiting for the connection, and nothing is searched.
    PendingConnection pending;
    if (!args.testMode && !*args.proxy && !args.background)
        StartConnecting(&pending, req);

    char *pqf = nullptr;
    ccl = FinishCclParse(&parse, &pqf);
    EndCclParse(&parse);
    if (ccl != CclOk) {
        free(query);
        int code = Finish(report, args.recordMode, 3);
        if (pending.started) {
            // The connection may still wait for the server: the run ends
            // without it, its output written.
            fflush(stdout);
            fflush(stderr);
            _exit(code);
        }
        return code;
    }
    printf("Query: %s / %u\n", query, limit);
    printf("PQF: %s\n", pqf);

    if (args.background)
        ContinueInBackground(report);

    // A connect that failed beside the parse is made again now, with the
    // parse's pipe and child gone, as it is where no thread could be had.
    ZOOM_connection connection = TakeConnection(&pending);
    req.pqf = pqf;
    if (!connection)
        connection = ConnectToServer(req);
    int code = SearchOnConnection(req, connection, report);
    free(query);
    free(pqf);
    if (code == 1)
        return CloseReport(report, code); // a failed connection writes no exit-code line
    return Finish(report, args.recordMode, code);
}
