// Running the built zavlin in a working directory of its own, with the
// test qualifier file and a host-table settings file.
#ifndef ZX_TESTS_ZAVLIN_RUN_H
#define ZX_TESTS_ZAVLIN_RUN_H

#include "support/process.h"
#include "support/tempdir.h"

#include <string>
#include <vector>

class ZavlinWorkDir {
public:
    // hostSettings: the settings file's text ("" writes no settings file).
    explicit ZavlinWorkDir(const std::string &hostSettings, bool withQualifierFile = true);

    // Runs zavlin with the given arguments (argv[1] on); the report file is
    // report() unless the fourth argument names another one.
    ProcessResult run(const std::vector<std::string> &args) const;
    // The same through /bin/sh as a calling program may start it: the
    // shell runs `before` (ulimit lines, say), then starts zavlin with the
    // redirections given ("1>&-" closes its standard output).
    ProcessResult runFromShell(const std::string &before, const std::string &redirections,
                               const std::vector<std::string> &args, int timeoutSeconds = 60) const;
    std::string report() const { return ReadFileBytes(reportPath()); }
    std::string reportPath() const { return dir_.file("report.out"); }
    const TempDir &dir() const { return dir_; }

private:
    TempDir dir_;
    std::string settings_;
};

// A settings line "host.N = 127.0.0.1:port/database".
std::string HostLine(int entry, int port, const std::string &database);

#endif
