#include "zavlin/cclstep.h"

#include <yaz/ccl.h>
#include <yaz/wrbuf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int QueryToPqf(const char *query, const char *qualifierPath, char **pqf)
{
    *pqf = nullptr;
    CCL_bibset bibset = ccl_qual_mk();
    FILE *f = fopen(qualifierPath, "r");
    if (!f) {
        perror("bad CCL file");
        ccl_qual_rm(&bibset);
        return CclNoQualifierFile;
    }
    ccl_qual_file(bibset, f);
    fclose(f);

    int error = 0, pos = 0;
    struct ccl_rpn_node *rpn = query ? ccl_find_str(bibset, query, &error, &pos) : nullptr;
    if (!rpn) {
        if (query)
            printf("xError: CCL/%d %s\n", pos, ccl_err_msg(error));
        printf("Ismeretlen keresomezok\n");
        ccl_qual_rm(&bibset);
        return CclQueryError;
    }
    WRBUF w = wrbuf_alloc();
    ccl_pquery(w, rpn);
    ccl_rpn_delete(rpn);
    ccl_qual_rm(&bibset);
    size_t len = wrbuf_len(w);
    char *text = len ? (char *)malloc(len + 1) : nullptr;
    if (text) {
        memcpy(text, wrbuf_buf(w), len);
        text[len] = 0;
    }
    wrbuf_destroy(w);
    if (!text) {
        printf("Ismeretlen keresomezok\n");
        return CclQueryError;
    }
    *pqf = text;
    return CclOk;
}
