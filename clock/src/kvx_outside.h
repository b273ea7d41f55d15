// Functions the clock calls in the pieces that the device's main program
// loads beside it: the boot-environment store and the device identity store
// through the table the program installs (chronelume_outside.h), and the
// assistant SDK, resolved by name when the library is loaded.
#pragma once

#include "chronelume_outside.h"

#ifdef __cplusplus
extern "C" {
#endif

// Assistant SDK.
int aisdkText2Speech(const char *text, int len, void *ud, int udl);
int aisdkSetAccountByClientId(const char *client_id, int need_refresh);
const char *aisdkGetConfig(int key);
int aisdkComplexSemantic2Semantic(const char *json, int len, void *ud, int udl, int flags);

#ifdef __cplusplus
}

namespace kvx {

// A copy of the table installed last (all null before).
OutsidePieces outside_pieces();

} // namespace kvx
#endif
