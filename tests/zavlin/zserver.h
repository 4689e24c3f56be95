// Z39.50 servers for the Zavlin tests: started on a free loopback port,
// waited for until they accept connections, stopped by their process id.
#ifndef ZX_TESTS_ZAVLIN_ZSERVER_H
#define ZX_TESTS_ZAVLIN_ZSERVER_H

#include <string>
#include <sys/types.h>
#include <vector>

// A loopback TCP port that was free a moment ago.
int FreeLoopbackPort();

// True once something accepts a connection on 127.0.0.1:port (up to
// timeoutMs).
bool WaitForPort(int port, int timeoutMs);

// Runs argv (argv[0] found through PATH) in workDir in a process group of
// its own, standard output and error appended to logPath.  Waits until the
// port accepts connections; returns the pid, or -1 when it did not start.
pid_t StartServer(const std::vector<std::string> &argv, const std::string &workDir,
                  const std::string &logPath, int port);

// Runs fn in a forked child (its own process group) and waits for the port.
pid_t StartServerFunction(void (*fn)(int port, const std::string &logPath), int port,
                          const std::string &logPath);

// Runs a tool (argv[0] found through PATH) in workDir to its end, output
// appended to logPath; returns its exit code (-1 when it did not run).
int RunTool(const std::vector<std::string> &argv, const std::string &workDir,
            const std::string &logPath);

// Stops the server with that pid and the session processes it forked (its
// process group), and reaps it.
void StopServer(pid_t pid);


#endif
