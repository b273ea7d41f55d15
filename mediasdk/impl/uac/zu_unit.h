/* What the unit frame needs to know of the audio bridge unit. */
#ifndef ZU_UNIT_H
#define ZU_UNIT_H

#include "zu_common.h"
#include "zu_uac.h"

#define ZU_UNIT_NAME	      "uac"
#define ZU_UNIT_MODULE_NAME   "zu_uac"
#define ZU_UNIT_VERSION_STAMP "20180402213641"
#define ZU_UNIT_CMD_COUNT     E_ZU_UAC_CMD_MAX
#define ZU_UNIT_OPEN	      zu_uac_process_init
#define ZU_UNIT_CLOSE	      zu_uac_process_exit
/* The virtual sound card comes and goes with the module. */
#define ZU_UNIT_LOAD   zu_uac_sound_load
#define ZU_UNIT_UNLOAD zu_uac_sound_unload

extern const zu_ioctl_handler zu_unit_handlers[E_ZU_UAC_CMD_MAX];
int zu_uac_process_init(struct zu_client *client);
int zu_uac_process_exit(struct zu_client *client);
void zu_uac_sound_load(void);
void zu_uac_sound_unload(void);
/* The virtual sound card: 0 or -errno, and its removal (0). */
int alsa_card_uac_init(void);
int alsa_card_uac_exit(void);

#endif /* ZU_UNIT_H */
