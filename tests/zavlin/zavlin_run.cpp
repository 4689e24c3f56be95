/*
 * Starts the built zavlin binary in a temporary working directory, either directly or through
 * /bin/sh, with the environment variable ZAVLIN_HOSTS naming the settings file. The constructor
 * writes that file and, unless told not to, copies the test qualifier file into the directory
 * first. It also formats the host lines those settings files hold.
 */
#include "zavlin_run.h"

ZavlinWorkDir::ZavlinWorkDir(const std::string &hostSettings, bool withQualifierFile)
{
    if (withQualifierFile)
        dir_.write("zavlin.bib", ReadFileBytes(std::string(ZX_TEST_DATA) + "/zavlin/zavlin.bib"));
    // When the settings text is empty, ZAVLIN_HOSTS names a file that is never written, so the
    // program meets a missing settings file rather than an empty one.
    settings_ = hostSettings.empty() ? dir_.file("no-such-settings") : dir_.write("hosts", hostSettings);
}

ProcessResult ZavlinWorkDir::run(const std::vector<std::string> &args) const
{
    std::vector<std::string> argv = {ZAVLIN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions opt;
    opt.workDir = dir_.path();
    opt.env = {{"ZAVLIN_HOSTS", settings_}};
    opt.timeoutSeconds = 60;
    return RunProcess(argv, opt);
}

ProcessResult ZavlinWorkDir::runFromShell(const std::string &before, const std::string &redirections,
                                          const std::vector<std::string> &args, int timeoutSeconds) const
{
    // sh -c takes ZAVLIN_BIN as $0 and the remaining arguments as $@. exec then replaces the shell
    // with zavlin, so the redirections apply to zavlin itself and the exit code is zavlin's.
    std::vector<std::string> argv = {"/bin/sh", "-c", before + "\nexec \"$0\" \"$@\" " + redirections, ZAVLIN_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions opt;
    opt.workDir = dir_.path();
    opt.env = {{"ZAVLIN_HOSTS", settings_}};
    opt.timeoutSeconds = timeoutSeconds;
    return RunProcess(argv, opt);
}

std::string HostLine(int entry, int port, const std::string &database)
{
    return "host." + std::to_string(entry) + " = 127.0.0.1:" + std::to_string(port) + "/" +
           database + "\n";
}
