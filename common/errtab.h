// Error codes of the suite (ExecErr) and their Hungarian message texts.
//
// The database engine's modules return these codes; this module turns a code
// into its message text (program text, ISO-8859-2), with or without the
// number behind it, and gives the system's own text for a system error
// number.  Every function returns a new string that the caller owns.
#ifndef ZX_COMMON_ERRTAB_H
#define ZX_COMMON_ERRTAB_H

#include <cstdint>
#include <string>

// 0 is success.  Codes 0 to 161 and 200 to 221 have texts, all others none.
typedef uint16_t ExecErr;

// An error record: the first field is not used by this module, the second
// holds the code.
struct ExecErrRecord {
    uint32_t info;
    ExecErr code;
};

// The code's text, or the code in decimal when it has none.
std::string ExecErrText(ExecErr code);
// The code's text, a blank and the code in parentheses ("Nincs találat (83)");
// for a code without text only the code in decimal.
std::string ExecErrTextWithCode(ExecErr code);
// ExecErrTextWithCode of the record's code; "Invalid ExecErr" without a record.
std::string ExecErrRecordText(const ExecErrRecord *record);
// The system's message text for a system error number.
std::string SystemErrorText(int errnum);

#endif
