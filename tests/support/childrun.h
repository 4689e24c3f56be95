// Runs a piece of a test in a forked child under an alarm, so that a call
// that blocks (an open that waits on a FIFO, say) fails the test instead of
// hanging it, and makes the special files such tests put in place of a
// file.
//
//     EXPECT_EQ(InChildUnderAlarm([&] { return std::to_string(Open(path)); }), "2");
#ifndef ZX_TESTS_CHILDRUN_H
#define ZX_TESTS_CHILDRUN_H

#include <functional>
#include <string>
#include <sys/resource.h>
#include <vector>

// The text the body returned in the child; "hung" when the alarm ended the
// child first, "signal N" when another signal did, "exit N" when the child
// ended before the body returned, "no child" when it could not be started.
// The body reports through its text: a gtest assertion in the child does
// not reach the parent.  Nothing the child changes in memory does either.
std::string InChildUnderAlarm(const std::function<std::string()> &body, unsigned seconds = 10);

// For a body run in the child: lowers the soft limit of descriptors to the
// lowest free one, so that the next open fails with EMFILE, and puts the
// limit as it was in *old.  false when the limit could not be lowered.
bool LeaveNoFreeDescriptor(struct rlimit *old);
// The same with count descriptors left from the lowest free one up, so
// that the open after count more fails.
bool LeaveFreeDescriptors(int count, struct rlimit *old);

// For a body run in the child: opens /dev/null until descriptor `last` is
// taken, so that the next open gets last + 1 (every lower one is taken
// too).  false when the process cannot have that many.
bool TakeDescriptorsUpTo(int last);

// A second process that holds files while a test works beside it: the
// constructor forks a child that runs hold() (opens the files it holds)
// and then waits until the holder is released.
//
//     ProcessHolder holder([&] { return FileOpen(path, 0x102) >= 1; });
//     ASSERT_TRUE(holder.held());
//     ... work on the files in this process ...
//     EXPECT_EQ(holder.Release(), "removed 0");
class ProcessHolder {
public:
    explicit ProcessHolder(const std::function<bool()> &hold);
    ~ProcessHolder(); // releases the child when Release was not called
    ProcessHolder(const ProcessHolder &) = delete;
    ProcessHolder &operator=(const ProcessHolder &) = delete;

    // Whether hold() returned true in the child.
    bool held() const { return held_; }
    // Ends the child.  Its report: "removed N", N being the number of its
    // open descriptors of regular files that no name links any more (files
    // removed from under it), or "exit N" / "signal N" / "no child".
    std::string Release();

private:
    int pid_ = -1;
    int status_ = -1;  // read end: 'y' or 'n', then the report
    int release_ = -1; // write end: closed to end the holder
    bool held_ = false;
};

// A kind of file that is not a regular file, made at a path.
struct SpecialFileKind {
    const char *what;
    // Makes the file at the path; false when it could not be made.  dir is
    // a directory the kind may put helper files in.
    std::function<bool(const std::string &path, const std::string &dir)> make;
};

// A FIFO, a symbolic link to a FIFO, a directory, a character device (a
// symbolic link to /dev/null) and a terminal (a symbolic link to the slave
// of a pseudo-terminal).
const std::vector<SpecialFileKind> &SpecialFileKinds();

// Removes what a kind made at the path (a directory or any other file).
void RemoveSpecialFile(const std::string &path);

#endif
