#include "kvx_outside.h"

#include <mutex>

namespace kvx {

namespace {

std::mutex g_pieces_mutex;
OutsidePieces g_pieces; // guarded by g_pieces_mutex

} // namespace

void set_outside_pieces(const OutsidePieces &pieces)
{
    std::lock_guard<std::mutex> lock(g_pieces_mutex);
    g_pieces = pieces;
}

OutsidePieces outside_pieces()
{
    std::lock_guard<std::mutex> lock(g_pieces_mutex);
    return g_pieces;
}

} // namespace kvx
