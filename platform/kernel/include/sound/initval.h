/* Default values of the usual per-card module parameters. */
#ifndef KSIM_SOUND_INITVAL_H
#define KSIM_SOUND_INITVAL_H

#include <sound/core.h>

/* The range designator sets all SNDRV_CARDS entries to -1, which snd_card_new takes as "first free
   slot"; a plain {-1} would leave entries 1 to 7 at slot 0. */
#define SNDRV_DEFAULT_IDX                                                                          \
    {                                                                                              \
        [0 ...(SNDRV_CARDS - 1)] = -1                                                              \
    }
/* No id is given for any card; snd_card_new accepts NULL there. */
#define SNDRV_DEFAULT_STR                                                                          \
    {                                                                                              \
        [0 ...(SNDRV_CARDS - 1)] = NULL                                                            \
    }

#endif /* KSIM_SOUND_INITVAL_H */
