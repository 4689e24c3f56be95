// Zavlin program entry.
#include "zavlin/zavlin.h"

int main(int argc, char **argv)
{
    return ZavlinMain(argc, argv);
}
