// A child process that holds a lease (fcntl F_SETLEASE) on a file, as a
// file server does for the oplocks and delegations of the files it serves,
// and gives it up as soon as the kernel tells it that another process opens
// the file (its break signal, SIGIO).
//
//     LeaseHolder lease(path, F_WRLCK);
//     if (!lease.held())
//         GTEST_SKIP() << lease.refusal();
//     ... open the file in another process ...
//     EXPECT_TRUE(lease.broken());
#ifndef ZX_TESTS_LEASEHOLDER_H
#define ZX_TESTS_LEASEHOLDER_H

#include <string>
#include <sys/types.h>

class LeaseHolder {
public:
    // type is F_RDLCK or F_WRLCK.  The holder opens the file read only and
    // takes the lease before the constructor returns.
    LeaseHolder(const std::string &path, int type);
    ~LeaseHolder();  // ends the holder
    LeaseHolder(const LeaseHolder &) = delete;
    LeaseHolder &operator=(const LeaseHolder &) = delete;

    bool held() const { return held_; }
    // Why the lease could not be taken, when it was not.
    const std::string &refusal() const { return refusal_; }
    // Whether the holder got the break signal and gave the lease up
    // (waits up to the given time for it).
    bool broken(int milliseconds = 2000);

private:
    pid_t pid_ = -1;
    int status_ = -1;   // read end: 'h' held, 'r' and a text refused, 'b' broken
    int release_ = -1;  // write end: closed to end the holder
    bool held_ = false;
    bool broken_ = false;
    std::string refusal_;
};

#endif
