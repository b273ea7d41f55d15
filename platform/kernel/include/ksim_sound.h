/*
 * Controls of the host's ALSA core and platform bus, for tests and the
 * benchmarks: what a sound application and the power manager would do to
 * a driver's cards, PCM substreams and controls, and what the core saw.
 */
#ifndef KSIM_SOUND_H
#define KSIM_SOUND_H

#include <sound/control.h>
#include <sound/pcm.h>

#include <linux/platform_device.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- platform bus ---- */

int ksim_platform_driver_registered(const char *name);
/* Devices of that name registered, and those of them with a driver. */
int ksim_platform_device_count(const char *name);
int ksim_platform_device_bound(const char *name);

enum ksim_pm_event {
	KSIM_PM_SUSPEND,
	KSIM_PM_RESUME,
	KSIM_PM_FREEZE,
	KSIM_PM_THAW,
	KSIM_PM_POWEROFF,
	KSIM_PM_RESTORE
};
/*
 * Runs the bound driver's power operation for the event on the device;
 * its result, -ENODEV without a bound device, -ENOSYS without the op.
 */
int ksim_platform_pm(const char *name, int id, enum ksim_pm_event event);

/* ---- cards ---- */

/* Cards made and not freed yet. */
int ksim_snd_card_count(void);
/* The registered card in slot `number`, or NULL. */
struct snd_card *ksim_snd_card(int number);
int ksim_snd_pcm_count(struct snd_card *card);
struct snd_pcm *ksim_snd_pcm(struct snd_card *card, int device);
/* Preallocated bytes of each substream of the PCM (0: none). */
size_t ksim_snd_pcm_preallocated(struct snd_pcm *pcm);

/* Controls made and not freed yet, on any card or none. */
int ksim_snd_ctl_alive(void);
/* Controls in the order they were added. */
int ksim_snd_ctl_count(struct snd_card *card);
struct snd_kcontrol *ksim_snd_ctl_at(struct snd_card *card, int index);
struct snd_kcontrol *ksim_snd_ctl_find(struct snd_card *card, const char *name);
/* As a write from user space: WRITE access checked, a change notified. */
int ksim_snd_ctl_put(struct snd_kcontrol *kctl,
		     struct snd_ctl_elem_value *value);
/* Notifications of the control whose mask had all bits of `mask`. */
int ksim_snd_ctl_notified(struct snd_kcontrol *kctl, unsigned int mask);

/* ---- PCM streams ---- */

enum ksim_pcm_state {
	KSIM_PCM_OPEN,
	KSIM_PCM_SETUP,
	KSIM_PCM_PREPARED,
	KSIM_PCM_RUNNING,
	KSIM_PCM_SUSPENDED
};

/* Opens the first free substream of the direction; -EBUSY when none. */
int ksim_snd_pcm_open(struct snd_pcm *pcm, int stream,
		      struct snd_pcm_substream **substream);
/*
 * Refines the request against the runtime's hardware and the recorded
 * constraints (-EINVAL when they refuse it), then runs hw_params.
 */
struct ksim_pcm_request {
	snd_pcm_access_t access;
	snd_pcm_format_t format;
	unsigned int rate;
	unsigned int channels;
	snd_pcm_uframes_t period_frames;
	snd_pcm_uframes_t buffer_frames;
};
int ksim_snd_pcm_hw_params(struct snd_pcm_substream *substream,
			   const struct ksim_pcm_request *request);
int ksim_snd_pcm_prepare(struct snd_pcm_substream *substream);
/* Under the stream lock, as the core triggers. */
int ksim_snd_pcm_trigger(struct snd_pcm_substream *substream, int cmd);
snd_pcm_uframes_t ksim_snd_pcm_pointer(struct snd_pcm_substream *substream);
/*
 * One read or write of `frames` interleaved frames at the application
 * pointer: through the driver's copy, or the DMA buffer without one.
 */
int ksim_snd_pcm_transfer(struct snd_pcm_substream *substream, void *buf,
			  snd_pcm_uframes_t frames);
/* The same for non-interleaved access: one buffer per channel. */
int ksim_snd_pcm_transfer_channels(struct snd_pcm_substream *substream,
				   void **bufs, snd_pcm_uframes_t frames);
struct page *ksim_snd_pcm_page(struct snd_pcm_substream *substream,
			       unsigned long offset);
/* hw_free when set up, then close. */
int ksim_snd_pcm_close(struct snd_pcm_substream *substream);
enum ksim_pcm_state ksim_snd_pcm_state(struct snd_pcm_substream *substream);

/*
 * Periods the driver reported elapsed: the kernel clock (jiffies) at each
 * and the hardware position read then; returns how many there were.
 */
int ksim_snd_pcm_periods(struct snd_pcm_substream *substream,
			 unsigned long *jiffies_at, snd_pcm_uframes_t *pos,
			 int max);

struct ksim_pcm_constraint {
	int var;
	int integer; /* 1: whole values only; else min and max */
	unsigned int min;
	unsigned int max;
};
/* The constraints the driver added since open; returns their count. */
int ksim_snd_pcm_constraints(struct snd_pcm_substream *substream,
			     struct ksim_pcm_constraint *out, int max);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_SOUND_H */
