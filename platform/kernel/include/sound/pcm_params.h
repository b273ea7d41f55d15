/* Reading the parameters handed to a driver's hw_params. */
#ifndef KSIM_SOUND_PCM_PARAMS_H
#define KSIM_SOUND_PCM_PARAMS_H

#include <sound/pcm.h>

static inline size_t params_buffer_bytes(const struct snd_pcm_hw_params *p)
{
	return p->buffer_bytes;
}
static inline unsigned int params_rate(const struct snd_pcm_hw_params *p)
{
	return p->rate;
}
static inline unsigned int params_channels(const struct snd_pcm_hw_params *p)
{
	return p->channels;
}

#endif /* KSIM_SOUND_PCM_PARAMS_H */
