// RECLIST program entry; the program itself is ReclistMain.
#include "reclist/reclist.h"

int main(int argc, char **argv)
{
    return ReclistMain(argc, argv);
}
