// RECLIST program entry; the program itself is ReclistMain.
#include "reclist/reclist.h"
#include "zxcore/zxfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

// Exit code of a run that could not put /dev/null on a closed standard
// descriptor: nothing is opened or written then.  It is the code of a run
// whose output or working memory cannot be had, so that callers keep the
// codes 0 to 3 they know.
constexpr int kNoStandardDescriptors = 3;

int main(int argc, char **argv)
{
    // A write past the caller's file-size limit (ulimit -f) fails with
    // EFBIG instead of ending the process: the run ends as at any failed
    // write of the listing.
    std::signal(SIGXFSZ, SIG_IGN);

    // A caller may have closed standard descriptors: the files the run
    // opens (the input, the listing) must not take their numbers, or the
    // console's lines would be written into the listing.  A listing meant
    // for a closed standard output is refused by the run: /dev/null only
    // keeps the number.
    const bool errorOpen = fcntl(2, F_GETFD) >= 0;
    const bool outputClosed = fcntl(1, F_GETFD) < 0 && errno == EBADF;
    if (!FileOpenStandardDescriptors()) {
        if (errorOpen) {
            static const char text[] = "#HM2-Hiba: a /dev/null nem nyitható meg a bezárt szabványos leírókra\n";
            (void)!write(2, text, std::strlen(text));
        }
        return kNoStandardDescriptors;
    }
    return ReclistMain(argc, argv, outputClosed);
}
