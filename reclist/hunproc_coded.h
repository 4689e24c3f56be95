// Coded subfields of a bibliographic record: language codes, subject-group
// letters and values from built-in name lists; subfields that must hold a
// number; the source code of a subject heading.  The name lists are held
// in the internal code (SortCode), so record texts are converted first.
#ifndef RECLIST_HUNPROC_CODED_H
#define RECLIST_HUNPROC_CODED_H

#include <cstddef>

constexpr int kLanguageCount = 123;

// The three-letter code of the language table's entry, or null.
const char *LanguageCode(int index);

// The index (0 to 122) of the language whose code equals the first three
// bytes of the text, or -1 (also for a text shorter than three bytes).  On
// success *name points to the language's Hungarian name in ISO-8859-2, in a
// module buffer valid until the next call; on failure it is null.  name may
// be null.
int FindLanguageCode(const char *text, int len, const char **name);

// The value of the first name of the coded-value list (0, 1, 2 or 4) that
// the internal-code text matches, or -1.  A leading '(' and trailing ')'
// and blanks are ignored; a small letter of a name also matches its capital.
int CodedValueIndex(const char *text, int list);

// Converts a record text (zero-terminated) from the record's code set to
// the internal code into out (size bytes; 2 * strlen(text) + 2 hold any
// text), always terminated.  An undetermined code set is read as the
// configured one.
void ConvertToInternal(const char *text, char *out, size_t size);

// Message 81 (041), 82 (072) and 80 (coded-value lists) for one tag.
void CheckCodedSubfield(int tag);
// CheckCodedSubfield on 020, 022, 035, 041, 072, 245 and 852.
void CheckCodedFields();
// Message 104 for the subfields that must hold a number.
void CheckNumericSubfields();
// Messages 114, 112 and 113 for 650 and 655.
void CheckSubjectSource();

// Lookups over the same tables for other callers.

// Writes into buf (size bytes) the internal-code name of the entry of the
// list whose position is buf's first byte, and returns buf.  An
// out-of-range position or list writes a fixed text instead and returns
// null.
const char *CodedValueName(char *buf, size_t size, int list);

// The offset of text from start when text (internal code, textLen bytes)
// begins with the internal-code name of a language, else 0.
int MatchLanguageName(const char *start, const char *text, int textLen);

// Reads a blank-separated list of language names (internal code,
// zero-terminated), appends the internal-code form of each name's code to
// codes (codesSize bytes, kept terminated), and copies the first code in
// plain form to firstCode (firstCodeSize bytes).  A word that begins with
// no name writes "#HM: Ismeretlen nyelvkód" to error (errorSize bytes) and
// gives -1; otherwise 0.  Outputs are never written past their sizes.
int LanguageNamesToCodes(const char *names, char *codes, size_t codesSize, char *firstCode,
                         size_t firstCodeSize, char *error, size_t errorSize);

#endif
