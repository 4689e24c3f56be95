/*
 * Holds the process-wide record access setting, starting at 0 (read only).
 */
#include "db/access.h"

uint32_t RecordAccessMode = 0;
