#include "zavlin/search.h"
#include "zavlin/hitlist.h"
#include "zavlin/isoshape.h"
#include "zavlin/resolve.h"

#include <yaz/marcdisp.h>
#include <yaz/zoom.h>

#include <climits>
#include <cstdlib>
#include <cstring>

static void WriteConnectionError(ZOOM_connection c, FILE *report, bool alsoStdout)
{
    const char *msg = "";
    const char *addinfo = "";
    int code = ZOOM_connection_error(c, &msg, &addinfo);
    fprintf(report, "xError: %s/%d %s\n", msg ? msg : "", code, addinfo ? addinfo : "");
    if (alsoStdout)
        printf("xError: %s/%d %s\n", msg ? msg : "", code, addinfo ? addinfo : "");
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
    // in another syntax (a SUTRS text, XML) is no record for it.
    int rawLen = 0;
    const char *raw = ZOOM_record_get(rec, "raw", &rawLen);
    if (!raw || rawLen < 0 || !IsIso2709Record(raw, (size_t)rawLen)) {
        if (raw && rawLen >= 0) {
            const char *syntax = ZOOM_record_get(rec, "syntax", nullptr);
            fprintf(stderr, "\nxError: record not ISO 2709, syntax:%s\n", syntax ? syntax : "");
        }
        fputs("xError: record_get err", report);
        return 7;
    }
    int len = rawLen;
    const char *data = raw;
    if (req.recordMode == 'r')
        data = ZOOM_record_get(rec, "render", &len);
    if (!data || len < 0) {
        fputs("xError: record_get err", report);
        return 7;
    }
    if (req.trace)
        printf("Marcbuff/len:%d\n", len);
    fwrite(data, 1, (size_t)len, report);
    if (req.recordMode == 'r')
        fwrite(data, 1, (size_t)len, stdout);
    if (req.trace)
        printf("Marcbuff %d OK\n", len);
    return 0;
}

// Decodes one fetched record into line text and fills the next slot.  False
// when the record is rejected (reported on standard error).
static bool StoreRecord(const SearchRequest &req, ZOOM_record rec, HitSlot *slot)
{
    int len = 0;
    const char *raw = ZOOM_record_get(rec, "raw", &len);
    if (!raw || len <= 9) {
        fprintf(stderr, "\nxError: marc len:%d\n", raw ? len : 0);
        return false;
    }
    yaz_marc_t mt = yaz_marc_create();
    yaz_marc_xml(mt, YAZ_MARC_LINE);
    const char *text = nullptr;
    size_t textLen = 0;
    int r = yaz_marc_decode_buf(mt, raw, len, &text, &textLen);
    bool ok = false;
    if (r <= 0 || !text) {
        fprintf(stderr, "\nxError: marc decode err, len:%d\n", len);
    } else if (text[textLen] != 0) {
        fprintf(stderr, "\n!!! nincs 0, reslen:%d\n", (int)textLen);
        fwrite(text, 1, textLen < 70 ? textLen : 70, stderr);
    } else {
        if (req.trace)
            printf("OK:");
        PickedRecord p;
        PickRecord(text, req.codeSet, &p);
        ok = FillHitSlot(slot, &p);
        if (req.trace && ok)
            printf("rec:%s,%s/%s:free OK\n", p.identifier ? p.identifier : "",
                   p.title ? p.title : "", p.responsibility ? p.responsibility : "");
        FreePicked(&p);
    }
    yaz_marc_destroy(mt);
    return ok;
}

// A position of the answer without a record: one line on standard error.
static void ReportMissing(int position)
{
    fprintf(stderr, "\nxError: record missing:%d\n", position);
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

int RunSearch(const SearchRequest &req, FILE *report)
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
    const char *address = ResolveAddress(req.address, resolved);
    if (req.trace)
        printf("GetHost:%s\n", address);

    ZOOM_connection_connect(c, address, 0);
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

    int code = 0;
    ZOOM_resultset rs = ZOOM_connection_search_pqf(c, req.pqf);
    if (ZOOM_connection_error(c, &msg, &addinfo)) {
        WriteConnectionError(c, report, req.trace);
        code = 4;
    } else {
        size_t size = ZOOM_resultset_size(rs);
        int hits = size > (size_t)INT_MAX ? INT_MAX : (int)size;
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
