// Index-key extraction: turns the text of a record field (internal code,
// with control codes) into the keys of an index, by phrase, word or number
// range, with stop words, exclusion words, filing markers and segments.
// Every key is handed to the caller's callback; nothing here touches an
// index.
//
// Control codes of a field text:
//   06 ignored character        08 range ("1990 08 1995")   09 range step
//   0C .. 0D a phrase            0F X 10 Y 11 a part shown as X, filed as Y
//   14/15, 16/17, 18/19 segment start and end
//
//     KeyExtractRule rule;
//     ReadKeyExtractRule(CurrentDbDesc.Ref().At(...), &rule);  // or fill it
//     KeyExtractContext ctx;
//     ctx.indexId = id; ctx.text = fieldText; ctx.length = n;
//     ctx.rule = &rule; ctx.callback = StoreKey;                  // 0 goes on
//     int r = KeyExtract(&ctx);       // 0, 8 (memory) or a callback's result
//
// The callback sees ctx->text (the key, terminated) and ctx->length (bytes +
// 1, or 4 for a binary range key).  After KeyExtract returns, ctx->text
// refers to released storage.
#ifndef ZX_LAB_KEYEXT_H
#define ZX_LAB_KEYEXT_H

#include "common/dbdesc_access.h"

#include <cstdint>

// Bits of KeyExtractRule::flags.
constexpr uint16_t kKeyMakerMask = 0x0003;   // 0 phrase, 1 words, 2 ranges
constexpr uint16_t kKeyWholeWithSegments = 0x0004;
constexpr uint16_t kKeySegmentsOnly = 0x0008;
// Every divider 10 becomes the separator set's first character (of one byte
// or two), so that it separates words.
constexpr uint16_t kKeyDividerIsSeparator = 0x0001;

// Bytes of a stored key-extraction rule.
constexpr uint32_t kKeyExtractRuleSize = 26;

// The rule of an index.  Sets are terminated internal-code texts (null:
// none, which has no members); word-list numbers name lists of the loaded
// description (255 in the low byte: none).
struct KeyExtractRule {
    uint16_t flags = 0;
    uint16_t segmentPair = 0;
    uint8_t filingPasses = 0;
    const char *leadingSkip = nullptr;
    const char *trailingCut = nullptr;
    const char *removal = nullptr;
    uint8_t stopWords = 255;
    int16_t exclusion = 255;
    const char *separators = nullptr;
    uint8_t maxLength = 0;
};

// Reads a stored rule (laid out as above, slots to the sets).  The set
// pointers point into the description and stay valid while it is loaded.
// false when the rule does not lie wholly inside the description.
bool ReadKeyExtractRule(DescRef ref, KeyExtractRule *out);

struct KeyExtractContext;
typedef int (*KeyExtractCallback)(KeyExtractContext *ctx);

struct KeyExtractContext {
    uint32_t indexId = 0;
    uint32_t length = 0;
    char *text = nullptr;
    const KeyExtractRule *rule = nullptr;
    unsigned char caller[13] = {};
    KeyExtractCallback callback = nullptr;
    void *user = nullptr; // the caller's own pointer
};

int KeyExtract(KeyExtractContext *ctx);
// The key maker that the rule selects, on ctx->text (terminated).
int RunKeyMaker(KeyExtractContext *ctx);
int PhraseKeys(KeyExtractContext *ctx);
int WordKeys(KeyExtractContext *ctx);
int RangeKeys(KeyExtractContext *ctx);
int SegmentKeys(KeyExtractContext *ctx);

// Resolves the filing markers 0F/10/11 of text in place: mode 1 the shown
// form, mode 2 the filing form.  1 when a part with a divider 10 was
// resolved, else 0; *outLength (bytes + 1) is written when a marker 0F was
// found (outLength may be null).
int ApplyFilingMarkers(char *text, int mode, uint32_t *outLength);
// The shown form of a marked text, without control codes 06 to 1F; returns
// the new length in bytes.
int StripFilingMarkers(char *text);
// 1 when ctx->text is in the rule's exclusion list.
int IsExcludedWord(KeyExtractContext *ctx);

#endif
