// Texts derived from records through rule records, and composite keys made
// from key rules.  Rule records are ordinary stored records (or sub-records
// of another rule); their fields say which field of a source record to take
// and how to treat it:
//
//   derived-text rule  26 count instead of values, 27 allowed characters,
//                      28 zero-fill width, 29 removed characters, 30 stop
//                      characters, 31 leading skip, 32 maximum length,
//                      34 rules for a linked record, 35 every occurrence,
//                      36 class (47 every class), 37 record type,
//                      46/45/44 source field choices (0 record type,
//                      1 identifier, else a field)
//   derived-text list  43 derived-text rules, tried in order
//   joined-text rule   38 combined rules for a linked record, 39 maximum
//                      occurrences, 40 default, 41 separator, 42 suffix,
//                      43 prefix, 46/45/44 source field choices
//   combined rule      43 joined-text rules, 45 class (47 every), 46 type
//   key rule           46 key parts (20 at most), 45 no keys without text
//   key part           41 every derived rule contributes, 42 combined
//                      rules, 43 derived rules, 44 empty without text,
//                      45 leading article non-filing, 46 descending
//
// Key text handed to the callback: per part its marker (27, or 28 when
// descending), its text and 29; an empty part its marker only (and 29 when
// it is the last); then 27, '1' for the first accepted key or '0', NUL.
// A leading article is enclosed as 0F article blank 11.
#ifndef ZX_LAB_RULETEXT_H
#define ZX_LAB_RULETEXT_H

#include "lab/labrec.h"

#include <cstddef>

// Limits of the rule texts.
constexpr int kDerivedArea = 250;
constexpr int kJoinedArea = 126;
constexpr int kCombinedBuffer = 226;
constexpr int kCombinedRoom = 124;
constexpr int kKeyTextBudget = 120;
constexpr int kMaxKeyAlternatives = 100;
constexpr int kMaxKeyParts = 20;

// Filters text (an area of capacity bytes, terminator included) in place
// by the derived-text rule's fields 27 to 32.
void ApplyCharFilters(char *text, size_t capacity, const LabRec *rule);
// Appends the derived texts of source under rule to list (new malloc
// texts), at most capacity of them; returns how many.
int DerivedTexts(LabRec *source, LabRec *rule, char **list, int capacity);
// The first derived text of the rules of stored rule ruleId: 0 with a new
// text, or 91 with *text null.
int DerivedText(LabRec *source, const RecordId *ruleId, char **text);
// Writes the joined text at out, at most room bytes and a terminator.
// 1 when something was produced, else 0 (nothing written).
int JoinedText(LabRec *source, LabRec *rule, char *out, int room);
// 1 with a new text, else 0 (*text null when the rule applied, untouched
// when it did not).
int CombinedText(LabRec *source, LabRec *rule, char **text);

// Returns non-zero to go on, 0 to stop.  key is valid during the call.
typedef int (*RuleKeyCallback)(const RecordId *source, const char *key, void *context);
// The number of keys the callback accepted.
int GenerateRuleKeys(const RecordId *source, const RecordId *keyRule, RuleKeyCallback callback, void *context);

#endif
