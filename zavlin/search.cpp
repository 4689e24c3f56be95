#include "zavlin/search.h"
#include "zavlin/hitlist.h"
#include "zavlin/isoshape.h"
#include "zavlin/marcdecode.h"
#include "zavlin/resolve.h"
#include "zavlin/stackroom.h"

#include <yaz/proto.h>
#include <yaz/zoom.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <string>

// A text of the server's (or of the connection) for a line of its own:
// its control bytes become blanks, so a line break in it cannot start a new
// line of the report.
static std::string OnOneLine(const char *text)
{
    std::string s = text ? text : "";
    BlankForReportLine(&s[0], 0);
    return s;
}

static void WriteConnectionError(ZOOM_connection c, FILE *report, bool alsoStdout)
{
    const char *msg = "";
    const char *addinfo = "";
    int code = ZOOM_connection_error(c, &msg, &addinfo);
    std::string m = OnOneLine(msg), a = OnOneLine(addinfo);
    fprintf(report, "xError: %s/%d %s\n", m.c_str(), code, a.c_str());
    if (alsoStdout)
        printf("xError: %s/%d %s\n", m.c_str(), code, a.c_str());
}

// The record's bytes as the server sent them: the octets of its external
// when it came as octets (a MARC record does), else YAZ's "raw" form.  YAZ's
// "raw" of a MARC record is the record decoded and encoded again, which
// makes a damaged record look sound.
static const char *ServerBytes(ZOOM_record rec, int *len)
{
    *len = 0;
    const Z_External *ext = (const Z_External *)ZOOM_record_get(rec, "ext", nullptr);
    if (ext && ext->which == Z_External_octet && ext->u.octet_aligned && ext->u.octet_aligned->buf &&
        ext->u.octet_aligned->len >= 0) {
        *len = ext->u.octet_aligned->len;
        return ext->u.octet_aligned->buf;
    }
    return ZOOM_record_get(rec, "raw", len);
}

// True when the connection holds an error: a present that timed out or a
// connection lost after the search.  The error is written to the report.
static bool ConnectionLost(ZOOM_connection c, FILE *report, bool trace)
{
    const char *msg = "";
    const char *addinfo = "";
    if (!ZOOM_connection_error(c, &msg, &addinfo))
        return false;
    WriteConnectionError(c, report, trace);
    return true;
}

static int FetchFirstRecord(const SearchRequest &req, ZOOM_connection c, ZOOM_resultset rs,
                            FILE *report)
{
    if (req.trace)
        printf("resultset:%d\n", 0);
    ZOOM_record rec = ZOOM_resultset_record(rs, 0);
    if (!rec) {
        if (ConnectionLost(c, report, req.trace))
            return 4;
        fputs("xError: resultset err", report);
        return 6;
    }
    // The caller is promised an ISO 2709 record (or its rendering): a record
    // in another syntax (a SUTRS text, XML), or one whose structure does not
    // hold, is no record for it.
    int rawLen = 0;
    const char *raw = ServerBytes(rec, &rawLen);
    size_t recordLength = raw && rawLen >= 0 ? Iso2709RecordLength(raw, (size_t)rawLen) : 0;
    if (!recordLength) {
        if (raw && rawLen >= 0) {
            const char *syntax = ZOOM_record_get(rec, "syntax", nullptr);
            fprintf(stderr, "\nxError: record not ISO 2709, syntax:%s\n", syntax ? syntax : "");
        }
        fputs("xError: record_get err", report);
        return 7;
    }
    // Mode 'R': the record as the server sent it.  Mode 'r': its line text,
    // when it passes the check that YAZ's decoder needs.
    const char *data = raw;
    size_t len = recordLength;
    char *text = nullptr;
    if (req.recordMode == 'r') {
        text = DecodeMarcLines(raw, (size_t)rawLen, &len);
        if (!text) {
            fprintf(stderr, "\nxError: marc decode err, len:%d\n", rawLen);
            fputs("xError: record_get err", report);
            return 7;
        }
        data = text;
    }
    if (req.trace)
        printf("Marcbuff/len:%d\n", (int)len);
    fwrite(data, 1, len, report);
    if (req.recordMode == 'r')
        fwrite(data, 1, len, stdout);
    if (req.trace)
        printf("Marcbuff %d OK\n", (int)len);
    free(text);
    return 0;
}

// Decodes one fetched record into line text and fills the next slot.  False
// when the record is rejected (reported on standard error).
static bool StoreRecord(const SearchRequest &req, ZOOM_record rec, HitSlot *slot)
{
    int len = 0;
    const char *raw = ServerBytes(rec, &len);
    if (!raw || len <= 9) {
        fprintf(stderr, "\nxError: marc len:%d\n", raw ? len : 0);
        return false;
    }
    // The structure is checked before YAZ decodes the record: a record that
    // fails the check is one that cannot be decoded.
    size_t textLen = 0;
    char *text = DecodeMarcLines(raw, (size_t)len, &textLen);
    if (!text) {
        fprintf(stderr, "\nxError: marc decode err, len:%d\n", len);
        return false;
    }
    if (req.trace)
        printf("OK:");
    PickedRecord p;
    PickRecord(text, req.codeSet, &p);
    bool ok = FillHitSlot(slot, &p);
    if (req.trace && ok)
        printf("rec:%s,%s/%s:free OK\n", slot->identifier, p.title ? p.title : "",
               p.responsibility ? p.responsibility : "");
    FreePicked(&p);
    free(text);
    return ok;
}

// A position of the answer without a record: one line on standard error.
static void ReportMissing(int position)
{
    fprintf(stderr, "\nxError: record missing:%d\n", position);
}

// The hit count as the server sent it, within an int.  YAZ keeps the
// server's count as a signed 64-bit number and hands it out as a size_t, so
// a negative count comes back as a size near the top of the range; turned
// back it is the server's number again.
static int HitCount(ZOOM_resultset rs)
{
    static_assert(sizeof(size_t) == sizeof(long long), "a size_t holds YAZ's 64-bit count");
    size_t size = ZOOM_resultset_size(rs);
    long long count;
    memcpy(&count, &size, sizeof count);
    if (count > INT_MAX)
        return INT_MAX;
    if (count < INT_MIN)
        return INT_MIN;
    return (int)count;
}

static int WriteHits(const SearchRequest &req, ZOOM_connection c, ZOOM_resultset rs, int hits,
                     FILE *report)
{
    if (hits <= 0) {
        fputs("xError: Nincs talalat!\n", report);
        return 5;
    }
    int n = hits < (int)req.limit ? hits : (int)req.limit;
    if (req.trace)
        printf("Kereses volt:%d\n", n);
    HitList *list = NewHitList(n);
    ZOOM_record *recs = (ZOOM_record *)calloc((size_t)n, sizeof(ZOOM_record));
    if (!list || !recs) {
        FreeHitList(list);
        free(recs);
        fputs("xError: memory\n", report);
        return 1;
    }
    list->total = hits;
    if (req.trace)
        printf("recs:%d\nresultset:%d\n", n, n);
    ZOOM_resultset_records(rs, recs, 0, (size_t)n);
    if (ConnectionLost(c, report, req.trace)) {
        // The fetch failed: no hit list, the error as for a failed search.
        for (int i = 0; i < n; i++)
            if (!recs[i])
                ReportMissing(i);
        FreeHitList(list);
        free(recs);
        return 4;
    }
    int stored = 0;
    for (int i = 0; i < n; i++) {
        if (req.trace)
            printf("%3d.talalat:%d\nmstr:", stored, i);
        bool ok = false;
        if (!recs[i])
            ReportMissing(i);
        else
            ok = StoreRecord(req, recs[i], &list->slots[stored]);
        if (ok)
            stored++;
        else if (req.trace)
            printf("Rossz rec\n");
    }
    list->stored = (uint16_t)stored;
    snprintf(list->note, sizeof list->note, "Talalat: %d/%d (%d)", stored, hits, n - stored);
    WriteHitList(report, list, req.trace);
    FreeHitList(list);
    free(recs);
    return 0;
}

ZOOM_connection ConnectToServer(const SearchRequest &req, std::string *heldLine)
{
    if (req.trace)
        printf("Connect...\n");
    ZOOM_connection c = ZOOM_connection_create(nullptr);
    if (req.user) {
        ZOOM_connection_option_set(c, "user", req.user);
        ZOOM_connection_option_set(c, "password", req.password ? req.password : "");
    }
    if (req.proxy && *req.proxy) {
        printf("proxy: %s\n", req.proxy);
        ZOOM_connection_option_set(c, "proxy", req.proxy);
    }
    ZOOM_connection_option_set(c, "implementationName", "Zandrix-Z3950");

    char resolved[ResolvedAddressSize];
    const char *address = ResolveAddress(req.address, resolved, heldLine);
    if (req.trace)
        printf("GetHost:%s\n", address);

    ZOOM_connection_connect(c, address, 0);
    return c;
}

static void *ConnectOnThread(void *arg)
{
    PendingConnection *pending = static_cast<PendingConnection *>(arg);
    pending->connection = ConnectToServer(pending->req, &pending->heldLine);
    // h_errno is this thread's: what the resolver said of the name, if it
    // was asked; NETDB_INTERNAL when it could not ask (no descriptor).
    pending->nameNotFound = !pending->heldLine.empty() && h_errno != NETDB_INTERNAL;
    return nullptr;
}

bool StartConnecting(PendingConnection *pending, const SearchRequest &req)
{
    pending->req = req;
    pending->req.pqf = nullptr;
    pending->connection = nullptr;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    // Name resolution and the connection need little stack.
    pending->started = pthread_attr_setstacksize(&attr, (size_t)1 << 20) == 0 &&
                       pthread_create(&pending->thread, &attr, ConnectOnThread, pending) == 0;
    pthread_attr_destroy(&attr);
    return pending->started;
}

ZOOM_connection TakeConnection(PendingConnection *pending)
{
    if (!pending->started)
        return nullptr;
    pthread_join(pending->thread, nullptr);
    pending->started = false;
    ZOOM_connection c = pending->connection;
    pending->connection = nullptr;
    if (ZOOM_connection_errcode(c) == ZOOM_ERROR_CONNECT && !pending->nameNotFound) {
        ZOOM_connection_destroy(c);
        return nullptr;
    }
    fputs(pending->heldLine.c_str(), stderr);
    return c;
}

// The search, which YAZ parses and encodes on the stack it runs on.
static ZOOM_resultset SearchPqf(ZOOM_connection c, const char *pqf, size_t stack, bool *ran)
{
    ZOOM_resultset rs = nullptr;
    auto search = [&] { rs = ZOOM_connection_search_pqf(c, pqf); };
    *ran = RunWithStack(stack, search);
    return rs;
}

int SearchOnConnection(const SearchRequest &req, ZOOM_connection c, FILE *report)
{
    const char *msg = "";
    const char *addinfo = "";
    int err = ZOOM_connection_error(c, &msg, &addinfo);
    if (err) {
        if (req.trace)
            printf("Error:%s/%d\n", msg ? msg : "", err);
        WriteConnectionError(c, report, false);
        ZOOM_connection_destroy(c);
        return 1;
    }

    // A query nested deeper than YAZ can encode fails as YAZ fails it,
    // without being parsed: the parse would take a stack as deep.
    PqfNesting nesting = PqfNestingOf(req.pqf);
    if (nesting.operators > PqfOperatorsEncodable) {
        fprintf(report, "xError: Encoding failed/%d \n", ZOOM_ERROR_ENCODE);
        if (req.trace)
            printf("xError: Encoding failed/%d \n", ZOOM_ERROR_ENCODE);
        ZOOM_connection_destroy(c);
        return 4;
    }
    size_t stack = StackForPqf(nesting);
    bool ran = false;
    ZOOM_resultset rs = SearchPqf(c, req.pqf, stack, &ran);
    if (!ran) {
        fprintf(report, "xError: No stack of %zu KiB for the search\n", stack >> 10);
        printf("xError: No stack of %zu KiB for the search\n", stack >> 10);
        ZOOM_connection_destroy(c);
        return 4;
    }
    int code = 0;
    if (ZOOM_connection_error(c, &msg, &addinfo)) {
        WriteConnectionError(c, report, req.trace);
        code = 4;
    } else {
        int hits = HitCount(rs);
        if (req.trace)
            printf("Res: %d (%d)\n", hits, (int)req.limit);
        ZOOM_resultset_option_set(rs, "preferredRecordSyntax", "USMARC");
        if (req.recordMode)
            code = FetchFirstRecord(req, c, rs, report);
        else
            code = WriteHits(req, c, rs, hits, report);
    }
    ZOOM_resultset_destroy(rs);
    ZOOM_connection_destroy(c);
    return code;
}

int RunSearch(const SearchRequest &req, FILE *report)
{
    return SearchOnConnection(req, ConnectToServer(req), report);
}
