/*
 * Prints a printf-style line headed by the caller's function and line number, then resets the
 * terminal colour, unless the unit's level is too low.
 */
#include "zu_print.h"

#include "zu_defs.h"
#include "zu_sys.h"

#include <cstdarg>
#include <cstdio>

namespace zu {

void print_info(const char *unit, const char *func, int line, const char *fmt, ...)
{
    if (_ZU_PRINT_GetDebugLevel(unit) <= ZU_DBG_WRN)
        return;
    printf("\33[1;32m[ZU INFO]:%s[%d]: ", func, line);
    va_list args;
    va_start(args, fmt);
    vprintf(fmt, args);
    va_end(args);
    printf("\33[0m");
}

} // namespace zu
