// Bytes from the serial line go through the line buffer; every line it
// completes is parsed as the receive thread parses it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <cstdlib>

#include "kvx_bt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    kvx::BtLineBuffer lines;
    for (size_t i = 0; i < size; ++i) {
        if (!lines.push(static_cast<char>(data[i])))
            continue;
        const char *line = lines.line();
        if (strlen(line) >= kvx::BtLineBuffer::kSize)
            abort();
        const kvx::BtLine parsed = kvx::bt_parse_line(line);
        if (parsed.kind == kvx::BtLine::kStatus) {
            size_t n = strnlen(parsed.word, sizeof parsed.word);
            if (n == 0 || n >= sizeof parsed.word || strchr(parsed.word, ','))
                abort();
            (void)kvx::bt_status_of(parsed.word, 0);
        }
        if (parsed.kind == kvx::BtLine::kAddress &&
            (parsed.address < line || parsed.address > line + strlen(line)))
            abort();
    }
    return 0;
}
