#include "badserver.h"

#include "support/iso2709.h"

#include <yaz/backend.h>
#include <yaz/oid_db.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <strings.h>

namespace {

std::vector<std::string> GivenRecords;
std::vector<std::string> GivenDiagnostics;

// The given record that the searched database serves first (-1: all of
// them in order, from the first), or -2 when it serves none.
int GivenFirst = -2;

// Database "Count<N>": the hit count it reports (any 64-bit number).
bool CountDatabase = false;

bool DiagDatabase = false;
bool DropDatabase = false;
bool SutrsDatabase = false;
bool StallDatabase = false;
bool SlowDatabase = false;

bool IsBase(bend_search_rr *rr, const char *name)
{
    return rr->num_bases > 0 && strcasecmp(rr->basenames[0], name) == 0;
}

// The number behind prefix in the database name (1 for the first), or 0
// when the name is not prefix followed by a number of that table.
size_t GivenNumber(bend_search_rr *rr, const char *prefix, size_t count)
{
    size_t n = strlen(prefix);
    if (rr->num_bases < 1 || strncasecmp(rr->basenames[0], prefix, n) != 0)
        return 0;
    char *end = nullptr;
    unsigned long k = strtoul(rr->basenames[0] + n, &end, 10);
    return end && !*end && k >= 1 && k <= count ? (size_t)k : 0;
}

// The count behind "Count" in the database name; false when the name is
// not "Count" followed by a decimal number.
bool CountNumber(bend_search_rr *rr, Odr_int *count)
{
    if (rr->num_bases < 1 || strncasecmp(rr->basenames[0], "Count", 5) != 0)
        return false;
    const char *digits = rr->basenames[0] + 5;
    char *end = nullptr;
    errno = 0;
    long long n = strtoll(digits, &end, 10);
    if (end == digits || *end || errno)
        return false;
    *count = (Odr_int)n;
    return true;
}

int Search(void *, bend_search_rr *rr)
{
    GivenFirst = -2;
    Odr_int count = 0;
    CountDatabase = CountNumber(rr, &count);
    if (CountDatabase) {
        rr->hits = count;
        return 0;
    }
    if (size_t k = GivenNumber(rr, "Fail", GivenDiagnostics.size())) {
        rr->errcode = 2; // temporary system error
        rr->errstring = odr_strdup(rr->stream, GivenDiagnostics[k - 1].c_str());
        return 0;
    }
    if (IsBase(rr, "Given")) {
        GivenFirst = -1;
        rr->hits = (Odr_int)GivenRecords.size();
        return 0;
    }
    if (size_t k = GivenNumber(rr, "Given", GivenRecords.size())) {
        GivenFirst = (int)k - 1;
        rr->hits = 1;
        return 0;
    }
    DiagDatabase = IsBase(rr, "Diag");
    DropDatabase = IsBase(rr, "Drop");
    SutrsDatabase = IsBase(rr, "Sutrs");
    StallDatabase = IsBase(rr, "Stall");
    SlowDatabase = IsBase(rr, "Slow");
    rr->hits = DiagDatabase ? 1 : (DropDatabase || SutrsDatabase || StallDatabase || SlowDatabase) ? 3 : 6;
    return 0;
}

void Serve(bend_fetch_rr *rr, const std::string &bytes)
{
    rr->record = (char *)odr_malloc(rr->stream, bytes.size());
    memcpy(rr->record, bytes.data(), bytes.size());
    rr->len = (int)bytes.size();
    rr->output_format = odr_oiddup(rr->stream, yaz_oid_recsyn_usmarc);
}

int Fetch(void *, bend_fetch_rr *rr)
{
    if (GivenFirst != -2) {
        size_t i = (size_t)(GivenFirst >= 0 ? GivenFirst : 0) + (size_t)rr->number - 1;
        if (rr->number < 1 || i >= GivenRecords.size()) {
            rr->errcode = 13; // present request out of range
            return 0;
        }
        Serve(rr, GivenRecords[i]);
        return 0;
    }
    if (CountDatabase) {
        Serve(rr, IsoRecord().control("001", "ZXB-C").field("245", "10", {{'a', "Szamolt"}}).bytes());
        return 0;
    }
    if (DropDatabase)
        _exit(0); // the server goes away before it sends any record
    if (StallDatabase) {
        sleep(600); // never answers; stopped by the test
        _exit(0);
    }
    if (SlowDatabase && rr->number == 1)
        sleep(3); // then serves the records as "Mixed" does
    if (SutrsDatabase) {
        static const char text[] = "Plain text record, not ISO 2709.\n";
        rr->record = odr_strdup(rr->stream, text);
        rr->len = (int)strlen(text);
        rr->output_format = odr_oiddup(rr->stream, yaz_oid_recsyn_sutrs);
        return 0;
    }
    if (DiagDatabase || rr->number == 4) {
        rr->errcode = 14; // system error in presenting records
        rr->errstring = odr_strdup(rr->stream, "on purpose");
        rr->surrogate_flag = 1;
        return 0;
    }
    switch (rr->number) {
    case 1:
        Serve(rr, IsoRecord().control("001", "ZXB-1").field("245", "10", {{'a', "Elso"}}).bytes());
        break;
    case 2:
        Serve(rr, "abcde");
        break;
    case 3: {
        // Leader length not a number: no decoder can take it.
        std::string broken = "XXXXXnam  22XXXXX   4500" + std::string(30, 'z') + "\x1E\x1D";
        Serve(rr, broken);
        break;
    }
    case 5:
        Serve(rr, IsoRecord().control("001", "  ").field("245", "10", {{'a', "Otodik"}}).bytes());
        break;
    default:
        Serve(rr, IsoRecord().control("001", "ZXB-6").field("245", "10", {{'a', "Hatodik"}}).bytes());
        break;
    }
    return 0;
}

bend_initresult *Init(bend_initrequest *q)
{
    static bend_initresult r;
    r.errcode = 0;
    r.errstring = nullptr;
    r.handle = &r;
    q->bend_search = Search;
    q->bend_fetch = Fetch;
    return &r;
}

void Close(void *) {}

}  // namespace

void SetGivenRecords(const std::vector<std::string> &records)
{
    GivenRecords = records;
}

void SetGivenDiagnostics(const std::vector<std::string> &texts)
{
    GivenDiagnostics = texts;
}

void RunBadServer(int port, const std::string &logPath)
{
    std::string listen = "tcp:127.0.0.1:" + std::to_string(port);
    std::string log = logPath;
    char prog[] = "zxbadserver";
    char single[] = "-S";
    char logOpt[] = "-l";
    char *argv[] = {prog, single, logOpt, &log[0], &listen[0], nullptr};
    statserv_main(5, argv, Init, Close);
}
