/*
 * The ALSA core's cards, as far as a driver makes, registers and frees
 * them. The host keeps them in its own card table (ksim_sound.h).
 */
#ifndef KSIM_SOUND_CORE_H
#define KSIM_SOUND_CORE_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct module;
struct device;

#define SNDRV_CARDS	      8

#define SNDRV_CTL_POWER_D0    0x0000
#define SNDRV_CTL_POWER_D3    0x0300
#define SNDRV_CTL_POWER_D3hot (SNDRV_CTL_POWER_D3 | 0x0000)

struct snd_card {
	int number;
	char id[16];
	char driver[16];
	char shortname[32];
	char longname[80];
	char mixername[80];
	void *private_data; /* extra_size zeroed bytes */
	struct module *module;
	struct device *dev;
	unsigned int power_state;
	void *ksim; /* the host's own bookkeeping */
};

/*
 * A new card in slot idx (-1: the first free one) with id xid (may be
 * NULL) and extra_size zeroed bytes of private data.
 */
int snd_card_new(struct device *parent, int idx, const char *xid,
		 struct module *module, int extra_size,
		 struct snd_card **card_ret);
/* Closes what is still open on the card and frees it with its parts. */
int snd_card_free(struct snd_card *card);
int snd_card_register(struct snd_card *card);
void snd_power_change_state(struct snd_card *card, unsigned int state);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_SOUND_CORE_H */
