// Exception classes of the string utilities.
//
// zandrix_exception carries an ExecErr code, a sub-code and the place where
// it was raised, and builds a readable message from them; runtime_exception
// is the one raised when a system call inside the string formatting fails
// with a system error number.  Both derive from std::exception, so a handler
// for the standard exception catches them and reads the text through what().
#ifndef ZX_ZXCORE_ZXEXCEPT_H
#define ZX_ZXCORE_ZXEXCEPT_H

#include <cstdint>
#include <exception>
#include <string>

// Empty base that makes the classes derived from it non-assignable (they
// stay copyable, as a thrown object must be).
class nonassignable {
protected:
    nonassignable() = default;
    nonassignable(const nonassignable &) = default;
    ~nonassignable() = default;
public:
    nonassignable &operator=(const nonassignable &) = delete;
};

class zandrix_exception : public std::exception, public nonassignable {
public:
    // code: an ExecErr code; subcode: further information for some codes;
    // file/line: where it was raised (file may be null and must outlive the
    // object, like a __FILE__ text); extra: optional text for the message.
    zandrix_exception(uint32_t code, uint32_t subcode, const char *file, int32_t line,
                      const char *extra = nullptr);
    ~zandrix_exception() override;
    const char *what() const noexcept override;

    const char *file;    // source file of the raise, may be null
    int32_t line;        // its line
    uint32_t code;       // ExecErr code (the system error number for runtime_exception)
    uint32_t subcode;    // 0 when the code has none
    std::string message; // built at construction
};

// Fills e.message from code, subcode, the extra text (may be null), file and line.
void BuildExceptionMessage(zandrix_exception &e, const char *extra);

class runtime_exception : public zandrix_exception {
public:
    // errnum: the system error number of the failed call; flag: stored, not read.
    runtime_exception(int errnum, const char *file, int32_t line, unsigned char flag);
    ~runtime_exception() override;
    const char *what() const noexcept override;

    unsigned char flag;
    std::string whatText;   // "runtime_exception [<system text>] thrown at <file>:<line>"
    std::string systemText; // the system's message for the number
};

#endif
