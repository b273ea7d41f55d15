// Factory test: what the key dispatcher calls in it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Starts the test at its first step.
int KVX_factory_test_Init(void);

#ifdef __cplusplus
}
#endif
