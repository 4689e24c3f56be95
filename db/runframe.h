// The run frame of a database tool: command line and options, signal
// handlers, directories, PID file, log, the tool's set-up, the database
// opened and closed around the tool's work, and the exit code.  A tool's
// main stores its arguments in ProgramArguments, fills its open request and
// returns what RunProgram returns.
#ifndef ZX_DB_RUNFRAME_H
#define ZX_DB_RUNFRAME_H

#include "common/options.h"
#include "db/dbopen.h"

#include <atomic>
#include <cstdint>

// Set by a tool that wants SIGINT to interrupt it: the SIGINT handler ORs it
// into InterruptRequest (common/options.h), so with 0 the signal does nothing.
extern std::atomic<uint32_t> InterruptMask;

// Path of this run's PID file ("" while none was written).
extern char PidFilePath[];

// A tool callback: returns a ToolErrorCode or an ExecErr, 0 = success.
typedef uint16_t (*ToolCallback)();

// Runs a tool.  title (may be null) is printed first and its first word
// names the PID file; options may be null; logName points to the log's name
// (null, or pointing to null or "": no log); request is the database to open
// (may be null); init may be null.  Returns the exit code (0 to 255).
int RunProgram(const char *title, const OptionSpec *options, const char *const *logName,
               const char *logStartFormat, const char *logEndFormat, DatabaseOpenRequest *request,
               ToolCallback init, ToolCallback work);

// SIGINT: InterruptRequest |= InterruptMask.
void OnToolInterrupt(int signalNumber);
// SIGTERM and SIGPIPE: InterruptRequest += 111.
void OnTerminate(int signalNumber);
// Writes "<pid>\n" to the PID file named by the title's first word (nothing
// without a title).  Returns 1 when the file was written, else 0.
int WritePidFile(const char *title);
// Removes the PID file written by WritePidFile, if any.
void RemovePidFile();

// The folding of a result into an exit code: its low 16 bits, their high
// byte when above 255.  With optionResult, a folded 98 (an option check
// that dealt with the command line itself) gives 0.
int FoldExitCode(int code, bool optionResult);

#endif
