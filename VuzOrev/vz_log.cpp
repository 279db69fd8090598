/*
 * Drops what it is given, though callers still evaluate the arguments.
 */
#include "VuzOrev/vz_log.h"

void log_msg(const char* /*format*/, ...)
{
}
