/*
 * Keeps the clock's links to outside code replaceable: one table is copied in and out under a
 * mutex, the other is reached through an atomic pointer that starts at the SDK's own functions.
 */
#include "kvx_outside.h"

#include <atomic>
#include <mutex>

#include "interface/aisdk_common_api.h"

namespace kvx {

namespace {

std::mutex g_pieces_mutex;
OutsidePieces g_pieces; // guarded by g_pieces_mutex

const AssistantSdk k_sdk = {aisdkText2Speech, aisdkSetAccountByClientId, aisdkGetConfig,
                            aisdkComplexSemantic2Semantic};
std::atomic<const AssistantSdk *> g_sdk{&k_sdk};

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

AssistantSdk assistant_sdk()
{
    // Returns a copy, so a later swap doesn't change the caller's table.
    return *g_sdk.load();
}

void set_assistant_sdk(const AssistantSdk *sdk)
{
    g_sdk = sdk ? sdk : &k_sdk;
}

} // namespace kvx
