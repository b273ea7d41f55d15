#ifndef KSIM_LINUX_INIT_H
#define KSIM_LINUX_INIT_H
#include "ksim_types.h"
#endif
