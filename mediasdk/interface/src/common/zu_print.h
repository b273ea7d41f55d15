// The diagnostic lines of the media SDK's libraries, printed at the level
// the base library reports for the unit.
#pragma once

namespace zu {

// "[ZU INFO]" line (green) when the unit's level is above 2.
void print_info(const char *unit, const char *func, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

} // namespace zu

#define ZU_PRINT_INFO(unit, ...) ::zu::print_info(unit, __func__, __LINE__, __VA_ARGS__)
