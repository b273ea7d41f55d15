/*
 * The virtual sound card: an ALSA card without hardware, whose streams are
 * paced by a kernel timer at the stream's rate and whose copy callback
 * hands the bytes to the audio bridge (playback) or takes them from it
 * (capture), so ordinary sound programs reach the media SDK's audio.
 */
#include <linux/init.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/timer.h>
#include <linux/uaccess.h>
#include <sound/control.h>
#include <sound/core.h>
#include <sound/initval.h>
#include <sound/pcm.h>
#include <sound/pcm_params.h>
#include <sound/tlv.h>

#include "zu_device.h"
#include "zu_kcompat.h"
#include "zu_uac_impl.h"
#include "zu_unit.h"

MODULE_DESCRIPTION("UAC soundcard (/dev/null)");

/* Also sizes the pcm array in snd_uac. The probe loop stops at this limit whatever pcm_devs asks
   for, so pcm_count cannot run past the array. */
#define MAX_PCM_DEVICES	   4
#define MAX_PCM_SUBSTREAMS 128
#define MAX_BUFFER_SIZE	   (64 * 1024)
#define MIN_PERIOD_SIZE	   64
#define MAX_PERIOD_SIZE	   MAX_BUFFER_SIZE
#define USE_FORMATS	   (SNDRV_PCM_FMTBIT_U8 | SNDRV_PCM_FMTBIT_S16_LE)
/* The continuous flag admits rates between the standard ones, so the usable range is set by
   USE_RATE_MIN and USE_RATE_MAX, for example 5500 Hz. */
#define USE_RATE	   (SNDRV_PCM_RATE_CONTINUOUS | SNDRV_PCM_RATE_8000_48000)
#define USE_RATE_MIN	   5500
#define USE_RATE_MAX	   48000
#define USE_CHANNELS_MIN   1
#define USE_CHANNELS_MAX   2
#define USE_PERIODS_MIN	   1
#define USE_PERIODS_MAX	   1024

/* The C library's index() would clash with the parameter's usual name. */
static int uac_index[SNDRV_CARDS] = SNDRV_DEFAULT_IDX;
static char *id[SNDRV_CARDS] = SNDRV_DEFAULT_STR;
/* Card 0 alone is enabled by default. The index into this and the other parameter arrays is the
   platform device's id. */
static bool enable[SNDRV_CARDS] = {1, [1 ...(SNDRV_CARDS - 1)] = 0};
static char *model[SNDRV_CARDS] = {[0 ...(SNDRV_CARDS - 1)] = NULL};
static int pcm_devs[SNDRV_CARDS] = {[0 ...(SNDRV_CARDS - 1)] = 1};
static int pcm_substreams[SNDRV_CARDS] = {[0 ...(SNDRV_CARDS - 1)] = 8};
/* Selects the PCM operations table, whether buffers are preallocated and whether the shared pages
   exist. These choices are made while the cards are set up, so the parameter is read-only
   afterwards (mode 0444). */
static bool fake_buffer = 1;

/* Users see the parameter as "index", while the variable behind it keeps its own name. */
module_param_array_named(index, uac_index, int, NULL, 0444);
MODULE_PARM_DESC(index, "Index value for uac soundcard.");
module_param_array(id, charp, NULL, 0444);
MODULE_PARM_DESC(id, "ID string for uac soundcard.");
module_param_array(enable, bool, NULL, 0444);
MODULE_PARM_DESC(enable, "Enable this uac soundcard.");
module_param_array(model, charp, NULL, 0444);
MODULE_PARM_DESC(model, "Soundcard model.");
module_param_array(pcm_devs, int, NULL, 0444);
MODULE_PARM_DESC(pcm_devs, "PCM devices # (0-4) for uac driver.");
module_param_array(pcm_substreams, int, NULL, 0444);
MODULE_PARM_DESC(pcm_substreams, "PCM substreams # (1-128) for uac driver.");
module_param(fake_buffer, bool, 0444);
MODULE_PARM_DESC(fake_buffer, "Fake buffer allocations.");

#define MIXER_ADDR_MASTER 0
#define MIXER_ADDR_LINE	  1
#define MIXER_ADDR_MIC	  2
#define MIXER_ADDR_SYNTH  3
#define MIXER_ADDR_CD	  4
/* Must equal the highest address above: it sizes the mixer arrays, which the control callbacks
   index with the address and no range check. */
#define MIXER_ADDR_LAST	  4

#define UAC_VOLUME_MIN	  -50
#define UAC_VOLUME_MAX	  100

/* Hardware limits that replace the driver's defaults when a card is given a model name. A zero or
   NULL member means "keep the default", so a model lists just what differs. */
struct uac_model {
	const char *name;
	/* Called at the end of opening a playback stream, to add rules the plain limits cannot
	   express. A negative result makes the open fail. */
	int (*playback_constraints)(struct snd_pcm_runtime *runtime);
	int (*capture_constraints)(struct snd_pcm_runtime *runtime);
	u64 formats;
	size_t buffer_bytes_max;
	size_t period_bytes_min;
	size_t period_bytes_max;
	unsigned int periods_min;
	unsigned int periods_max;
	unsigned int rates;
	unsigned int rate_min;
	unsigned int rate_max;
	unsigned int channels_min;
	unsigned int channels_max;
};

/* Per-card state, living in the private area that snd_card_new allocates with the card. It
   therefore goes away with snd_card_free and must not be freed on its own. */
struct snd_uac {
	struct snd_card *card;
	const struct uac_model *model;
	/* Every PCM device made, so that suspend reaches all their streams. */
	struct snd_pcm *pcm[MAX_PCM_DEVICES];
	int pcm_count;
	/* Limits copied into each stream's runtime on open: the defaults with the model's values laid
	   over them. Probe fills this before the card is registered, so no stream can open with it
	   empty. */
	struct snd_pcm_hardware pcm_hw;
	/* Guards the volumes, the capture switches, iobox and the access flags of the two CD controls. */
	spinlock_t mixer_lock;
	/* Indexed by mixer address, then by channel (0 left, 1 right). The levels are kept for the
	   control's readers and do not enter the copy path. */
	int mixer_volume[MIXER_ADDR_LAST + 1][2];
	int capture_source[MIXER_ADDR_LAST + 1][2];
	/* Selected item of the "External I/O Box" control: 0 for "None", 1 for "CD Player". The CD
	   controls are marked inactive while it is 0. */
	int iobox;
	/* Kept from mixer creation so that snd_uac_iobox_put can change the control's access flags and
	   announce it by id. The card owns the control. */
	struct snd_kcontrol *cd_volume_ctl;
	struct snd_kcontrol *cd_switch_ctl;
};

/* ---- models ---- */

static int emu10k1_playback_constraints(struct snd_pcm_runtime *runtime)
{
	int err;

	/* The buffer must hold a whole number of periods. */
	err = snd_pcm_hw_constraint_integer(runtime,
					    SNDRV_PCM_HW_PARAM_PERIODS);
	if (err < 0)
		return err;
	/* Sets a lower bound of 256 bytes on the buffer; ~0U leaves the upper bound to
	   buffer_bytes_max. */
	err = snd_pcm_hw_constraint_minmax(
		runtime, SNDRV_PCM_HW_PARAM_BUFFER_BYTES, 256, ~0U);
	if (err < 0)
		return err;
	return 0;
}

static const struct uac_model model_emu10k1 = {
	.name = "emu10k1",
	.playback_constraints = emu10k1_playback_constraints,
	.buffer_bytes_max = 128 * 1024,
};

/* A frame here is 26 channels of 4 bytes, 104 bytes, so the largest buffer of 26 * 64 * 1024 bytes
   holds 16384 frames. */
static const struct uac_model model_rme9652 = {
	.name = "rme9652",
	.buffer_bytes_max = 26 * 64 * 1024,
	.formats = SNDRV_PCM_FMTBIT_S32_LE,
	.channels_min = 26,
	.channels_max = 26,
	.periods_min = 2,
	.periods_max = 2,
};

static const struct uac_model model_ice1712 = {
	.name = "ice1712",
	.buffer_bytes_max = 256 * 1024,
	.formats = SNDRV_PCM_FMTBIT_S32_LE,
	.channels_min = 10,
	.channels_max = 10,
	.periods_min = 1,
	.periods_max = 1024,
};

/* With 4-byte frames (16-bit stereo) the largest buffer of 16380 bytes holds 4095 frames. */
static const struct uac_model model_uda1341 = {
	.name = "uda1341",
	.buffer_bytes_max = 16380,
	.formats = SNDRV_PCM_FMTBIT_S16_LE,
	.channels_min = 2,
	.channels_max = 2,
	.periods_min = 2,
	.periods_max = 255,
};

static const struct uac_model model_ac97 = {
	.name = "ac97",
	.formats = SNDRV_PCM_FMTBIT_S16_LE,
	.channels_min = 2,
	.channels_max = 2,
	.rates = SNDRV_PCM_RATE_48000,
	.rate_min = 48000,
	.rate_max = 48000,
};

/* The buffer limit is eight periods of the largest size: 8 * 65472 = 523776 bytes, matching
   periods_max. */
static const struct uac_model model_ca0106 = {
	.name = "ca0106",
	.formats = SNDRV_PCM_FMTBIT_S16_LE,
	.buffer_bytes_max = (65536 - 64) * 8,
	.period_bytes_max = 65536 - 64,
	.periods_min = 2,
	.periods_max = 8,
	.channels_min = 2,
	.channels_max = 2,
	.rates = SNDRV_PCM_RATE_48000 | SNDRV_PCM_RATE_96000 |
		 SNDRV_PCM_RATE_192000,
	.rate_min = 48000,
	.rate_max = 192000,
};

/* Searched by name in snd_uac_probe; the closing NULL ends the search and must stay last. */
static const struct uac_model *uac_models[] = {
	&model_emu10k1, &model_rme9652, &model_ice1712, &model_uda1341,
	&model_ac97,	&model_ca0106,	NULL,
};

/* ---- the period timer ---- */

/* Positions and sizes in frames x HZ, so that rate x jiffies adds up. */
struct uac_systimer_pcm {
	/* Taken by the timer callback in softirq context and by the PCM callbacks. Trigger and pointer
	   run under the PCM stream lock with interrupts already off, so a plain spin_lock is enough
	   there. */
	spinlock_t lock;
	struct timer_list timer;
	bool running; /* between start and stop */
	/* The jiffies value up to which the position has been accounted for. */
	unsigned long base_time;
	/* Position in the buffer, kept below frac_buffer_size by the update. */
	unsigned int frac_pos;
	/* Distance left to the next period boundary. It stays above zero after an update, so the timer
	   is set at least one tick ahead. */
	unsigned int frac_period_rest;
	unsigned int frac_buffer_size;
	unsigned int frac_period_size;
	unsigned int rate;
	/* Periods completed but not yet reported. A pointer query can raise this too; the next timer
	   run then does the reporting. */
	int elapsed;
	struct snd_pcm_substream *substream;
};

/* Call with the timer lock held. */
static void uac_systimer_rearm_locked(struct uac_systimer_pcm *dpcm)
{
	unsigned long ticks;

	/* Rounds up, so the timer does not fire before the boundary. With HZ 250, 48000 Hz and
	   1024-frame periods, 256000 is left: (256000 + 47999) / 48000 gives 6 ticks, where 5 would
	   cover just 240000. The rate must be nonzero, which means prepare has to come before start. */
	ticks = (dpcm->frac_period_rest + dpcm->rate - 1) / dpcm->rate;
	mod_timer(&dpcm->timer, jiffies + ticks);
}

/* Call with the timer lock held. */
static void uac_systimer_update_locked(struct uac_systimer_pcm *dpcm)
{
	unsigned long now = jiffies;
	unsigned long delta;

	/* Unsigned subtraction keeps the difference right when jiffies wraps round. */
	delta = now - dpcm->base_time;
	if (!delta)
		return;
	dpcm->base_time = now;
	/* From here delta is in frames x HZ, the unit of the other fields. At 48000 Hz, 6 ticks make
	   288000, which at HZ 250 is 1152 frames. */
	delta *= dpcm->rate;
	dpcm->frac_pos += delta;
	while (dpcm->frac_pos >= dpcm->frac_buffer_size)
		dpcm->frac_pos -= dpcm->frac_buffer_size;
	/* Runs once per boundary passed, so a late timer counts several periods. With 256000 left and
	   a delta of 288000, one period is counted, the rest grows to 512000, and subtracting delta
	   leaves 224000 to the next boundary. The overshoot thus carries over and the periods do not
	   drift. */
	while (dpcm->frac_period_rest <= delta) {
		dpcm->elapsed++;
		dpcm->frac_period_rest += dpcm->frac_period_size;
	}
	dpcm->frac_period_rest -= delta;
}

/* Serves both start and resume. The time base moves to now, so time spent stopped does not count,
   while position and period remainder continue from where they were; prepare is what resets them. */
static int uac_systimer_start(struct snd_pcm_substream *substream)
{
	struct uac_systimer_pcm *dpcm = substream->runtime->private_data;

	spin_lock(&dpcm->lock);
	dpcm->base_time = jiffies;
	dpcm->running = true;
	uac_systimer_rearm_locked(dpcm);
	spin_unlock(&dpcm->lock);
	return 0;
}

/* Runs under the PCM stream lock, so it must not wait for a running callback, which may itself be
   waiting for that lock in snd_pcm_period_elapsed. Clearing running makes a late callback do
   nothing, and uac_systimer_free does the waiting. */
static int uac_systimer_stop(struct snd_pcm_substream *substream)
{
	struct uac_systimer_pcm *dpcm = substream->runtime->private_data;

	spin_lock(&dpcm->lock);
	dpcm->running = false;
	del_timer(&dpcm->timer);
	spin_unlock(&dpcm->lock);
	return 0;
}

static int uac_systimer_prepare(struct snd_pcm_substream *substream)
{
	struct snd_pcm_runtime *runtime = substream->runtime;
	struct uac_systimer_pcm *dpcm = runtime->private_data;

	/*
	 * A run of the callback from before a stop may still be finishing.
	 * Prepare runs in process context and the callback in a softirq on
	 * the same lock: bottom halves stay off while it is held here.
	 */
	spin_lock_bh(&dpcm->lock);
	dpcm->frac_pos = 0;
	dpcm->rate = runtime->rate;
	/* Scaling by HZ lets later updates add rate x ticks without dividing. A 2048-frame buffer at
	   HZ 250 becomes 512000. */
	dpcm->frac_buffer_size = runtime->buffer_size * HZ;
	dpcm->frac_period_size = runtime->period_size * HZ;
	dpcm->frac_period_rest = dpcm->frac_period_size;
	dpcm->elapsed = 0;
	spin_unlock_bh(&dpcm->lock);
	return 0;
}

static void uac_systimer_callback(zu_timer_arg_t arg)
{
	struct uac_systimer_pcm *dpcm = zu_from_timer(dpcm, arg, timer);
	unsigned long flags;
	int elapsed = 0;

	spin_lock_irqsave(&dpcm->lock, flags);
	/* A run that waited for the lock while the stream stopped ends. */
	if (dpcm->running) {
		uac_systimer_update_locked(dpcm);
		uac_systimer_rearm_locked(dpcm);
		/* The count is taken and cleared under the lock, so each completed period is reported by
		   one run. Several periods still lead to a single call below, as ALSA reads the actual
		   position from the pointer callback. */
		elapsed = dpcm->elapsed;
		dpcm->elapsed = 0;
	}
	/* The lock must be released before snd_pcm_period_elapsed, which calls back into
	   uac_systimer_pointer and would deadlock on it. */
	spin_unlock_irqrestore(&dpcm->lock, flags);
	if (elapsed)
		snd_pcm_period_elapsed(dpcm->substream);
}

static snd_pcm_uframes_t uac_systimer_pointer(struct snd_pcm_substream *ss)
{
	struct uac_systimer_pcm *dpcm = ss->runtime->private_data;
	snd_pcm_uframes_t pos;

	spin_lock(&dpcm->lock);
	/* Brings the position up to the current tick, so its resolution is one jiffy and not one
	   period. */
	uac_systimer_update_locked(dpcm);
	/* Division drops the part of a frame; the full value stays in frac_pos, so nothing is lost
	   over time. */
	pos = dpcm->frac_pos / HZ;
	spin_unlock(&dpcm->lock);
	return pos;
}

/* Allocates the stream's timer state and hangs it on the runtime, where the other timer functions
   find it. The memory starts zeroed, so the stream counts as not running. uac_systimer_free must
   undo this on close or on a failed open. */
static int uac_systimer_create(struct snd_pcm_substream *substream)
{
	struct uac_systimer_pcm *dpcm;

	dpcm = kzalloc(sizeof(*dpcm), GFP_KERNEL);
	if (!dpcm)
		return -ENOMEM;
	substream->runtime->private_data = dpcm;
	zu_timer_setup(&dpcm->timer, uac_systimer_callback);
	spin_lock_init(&dpcm->lock);
	dpcm->substream = substream;
	return 0;
}

static void uac_systimer_free(struct snd_pcm_substream *substream)
{
	struct uac_systimer_pcm *dpcm = substream->runtime->private_data;

	/* A callback still running would otherwise touch freed memory. */
	del_timer_sync(&dpcm->timer);
	substream->runtime->private_data = NULL;
	kfree(dpcm);
}

/* ---- PCM operations ---- */

static int uac_pcm_trigger(struct snd_pcm_substream *substream, int cmd)
{
	switch (cmd) {
	case SNDRV_PCM_TRIGGER_START:
	case SNDRV_PCM_TRIGGER_RESUME:
		return uac_systimer_start(substream);
	case SNDRV_PCM_TRIGGER_STOP:
	case SNDRV_PCM_TRIGGER_SUSPEND:
		return uac_systimer_stop(substream);
	}
	return -EINVAL;
}

static int uac_pcm_prepare(struct snd_pcm_substream *substream)
{
	return uac_systimer_prepare(substream);
}

static snd_pcm_uframes_t uac_pcm_pointer(struct snd_pcm_substream *substream)
{
	return uac_systimer_pointer(substream);
}

/* With fake_buffer on, just the size is recorded and no memory is allocated, so uac_pcm_hw_free
   has nothing to release either. Both must test the same flag. */
static int uac_pcm_hw_params(struct snd_pcm_substream *substream,
			     struct snd_pcm_hw_params *hw_params)
{
	if (fake_buffer) {
		/* The bytes go to the SDK: no buffer is needed. */
		substream->runtime->dma_bytes = params_buffer_bytes(hw_params);
		return 0;
	}
	return snd_pcm_lib_malloc_pages(substream,
					params_buffer_bytes(hw_params));
}

static int uac_pcm_hw_free(struct snd_pcm_substream *substream)
{
	if (fake_buffer)
		return 0;
	return snd_pcm_lib_free_pages(substream);
}

static int uac_pcm_open(struct snd_pcm_substream *substream)
{
	struct snd_uac *uac = snd_pcm_substream_chip(substream);
	const struct uac_model *model = uac->model;
	struct snd_pcm_runtime *runtime = substream->runtime;
	int err;

	err = uac_systimer_create(substream);
	if (err < 0)
		return err;
	runtime->hw = uac->pcm_hw;
	/* The device number picks the access style: bit 0 makes the device non-interleaved and bit 1
	   removes mmap. Device 0 is interleaved with mmap, 1 non-interleaved with mmap, 2 interleaved
	   without and 3 non-interleaved without. */
	if (substream->pcm->device & 1) {
		runtime->hw.info &= ~SNDRV_PCM_INFO_INTERLEAVED;
		runtime->hw.info |= SNDRV_PCM_INFO_NONINTERLEAVED;
	}
	if (substream->pcm->device & 2)
		runtime->hw.info &=
			~(SNDRV_PCM_INFO_MMAP | SNDRV_PCM_INFO_MMAP_VALID);
	if (!model)
		return 0;
	if (substream->stream == SNDRV_PCM_STREAM_PLAYBACK) {
		if (model->playback_constraints)
			err = model->playback_constraints(runtime);
	} else {
		if (model->capture_constraints)
			err = model->capture_constraints(runtime);
	}
	if (err < 0) {
		/* ALSA does not call close for an open that failed, so the timer state has to be freed
		   here. */
		uac_systimer_free(substream);
		return err;
	}
	return 0;
}

static int uac_pcm_close(struct snd_pcm_substream *substream)
{
	uac_systimer_free(substream);
	return 0;
}

/* The silent byte of the stream's sample format. */
static u8 uac_silence_byte(struct snd_pcm_runtime *runtime)
{
	/* Unsigned 8-bit samples rest at the midpoint 0x80, while the signed formats used here rest at
	   zero. */
	return runtime->format == SNDRV_PCM_FORMAT_U8 ? 0x80 : 0;
}

/* One zeroed page per direction, indexed by the substream's stream number (playback 0, capture 1)
   and shared by the streams of that direction. Allocated when fake_buffer is on. */
static void *uac_page[2];

/* Moves one block between user memory and the audio bridge. A bad user address is the one error
   passed to the program; other bridge failures are logged and reported as success, so the stream
   keeps running at its timed pace. */
static int uac_pcm_copy(struct snd_pcm_substream *substream, int channel,
			snd_pcm_uframes_t pos, void __user *buf,
			snd_pcm_uframes_t count)
{
	struct snd_pcm_runtime *runtime = substream->runtime;
	unsigned int bits;
	int bytes;
	int rc;

	/*
	 * Data passes on in stream order: pos is not used. Non-interleaved
	 * data comes one channel at a time (channel >= 0), so a sample, not
	 * a frame, is the unit of the channel's buffer.
	 */
	bits = channel < 0 ? runtime->frame_bits : runtime->sample_bits;
	bytes = ZU_PCM_COPY_BYTES(count, bits);
	if (substream->stream == SNDRV_PCM_STREAM_PLAYBACK) {
		rc = zu_uac_playback(buf, bytes);
		if (rc == -EFAULT)
			return rc;
		if (rc < 0)
			ZU_INFO("%s Put ZU buf Failed\n", "uac_pcm_copy");
		return 0;
	}
	rc = zu_uac_capture_silence(buf, bytes, uac_silence_byte(runtime));
	if (rc == -EFAULT)
		return rc;
	if (rc < 0) {
		ZU_INFO("%s Get ZU Buf Failed\n", "uac_pcm_copy");
		if (bytes >= 1 && zu_uac_fill_user(buf, 0xFF, bytes))
			return -EFAULT;
	}
	return 0;
}

/* There is no buffer to fill with silence, so nothing is done and the bridge receives nothing. */
static int uac_pcm_silence(struct snd_pcm_substream *substream, int channel,
			   snd_pcm_uframes_t pos, snd_pcm_uframes_t count)
{
	return 0;
}

/* Gives the same page for every offset, so a mapped buffer of any size costs a single page. */
static struct page *uac_pcm_page(struct snd_pcm_substream *substream,
				 unsigned long offset)
{
	return virt_to_page(uac_page[substream->stream]);
}

/* Used when fake_buffer is off. Without a copy callback, ALSA moves the samples through the buffer
   allocated in uac_pcm_hw_params. */
static const struct snd_pcm_ops uac_pcm_ops = {
	.open = uac_pcm_open,
	.close = uac_pcm_close,
	.ioctl = snd_pcm_lib_ioctl,
	.hw_params = uac_pcm_hw_params,
	.hw_free = uac_pcm_hw_free,
	.prepare = uac_pcm_prepare,
	.trigger = uac_pcm_trigger,
	.pointer = uac_pcm_pointer,
};

static const struct snd_pcm_ops uac_pcm_ops_no_buf = {
	.open = uac_pcm_open,
	.close = uac_pcm_close,
	.ioctl = snd_pcm_lib_ioctl,
	.hw_params = uac_pcm_hw_params,
	.hw_free = uac_pcm_hw_free,
	.prepare = uac_pcm_prepare,
	.trigger = uac_pcm_trigger,
	.pointer = uac_pcm_pointer,
	ZU_PCM_COPY_OPS(uac_pcm_copy, uac_pcm_silence),
	.page = uac_pcm_page,
};

static int snd_card_uac_pcm(struct snd_uac *uac, int device, int substreams)
{
	const struct snd_pcm_ops *ops;
	struct snd_pcm *pcm;
	int err;

	err = snd_pcm_new(uac->card, "Dummy Uac PCM", device, substreams,
			  substreams, &pcm);
	if (err < 0)
		return err;
	/* Recorded straight after creation, so that suspend covers the device. On a later failure the
	   caller frees the card, and the PCM goes with it. */
	uac->pcm[uac->pcm_count++] = pcm;
	ops = fake_buffer ? &uac_pcm_ops_no_buf : &uac_pcm_ops;
	snd_pcm_set_ops(pcm, SNDRV_PCM_STREAM_PLAYBACK, ops);
	snd_pcm_set_ops(pcm, SNDRV_PCM_STREAM_CAPTURE, ops);
	pcm->private_data = uac;
	pcm->info_flags = 0;
	strcpy(pcm->name, "Dummy Uac PCM");
	/* Buffers are set aside in advance just for the table that uses them. */
	if (!fake_buffer)
		snd_pcm_lib_preallocate_pages_for_all(
			pcm, SNDRV_DMA_TYPE_CONTINUOUS,
			zu_dma_continuous_data(), MAX_BUFFER_SIZE,
			MAX_BUFFER_SIZE);
	return 0;
}

/* ---- mixer ---- */

#define UAC_VOLUME(xname, xindex, addr)                                        \
	{                                                                      \
		.iface = SNDRV_CTL_ELEM_IFACE_MIXER,                           \
		.access = SNDRV_CTL_ELEM_ACCESS_READWRITE |                    \
			  SNDRV_CTL_ELEM_ACCESS_TLV_READ,                      \
		.name = xname, .index = xindex, .info = snd_uac_volume_info,   \
		.get = snd_uac_volume_get, .put = snd_uac_volume_put,          \
		.private_value = addr, .tlv = {.p = db_scale_uac},             \
	}

/* The mixer address travels in private_value, which lets one pair of callbacks serve every source.
   With no access given, ALSA makes the control readable and writable. */
#define UAC_CAPSRC(xname, xindex, addr)                                        \
	{                                                                      \
		.iface = SNDRV_CTL_ELEM_IFACE_MIXER, .name = xname,            \
		.index = xindex, .info = snd_ctl_boolean_stereo_info,          \
		.get = snd_uac_capsrc_get, .put = snd_uac_capsrc_put,          \
		.private_value = addr,                                         \
	}

static int snd_uac_volume_info(struct snd_kcontrol *kcontrol,
			       struct snd_ctl_elem_info *uinfo)
{
	uinfo->type = SNDRV_CTL_ELEM_TYPE_INTEGER;
	uinfo->count = 2;
	uinfo->value.integer.min = UAC_VOLUME_MIN;
	uinfo->value.integer.max = UAC_VOLUME_MAX;
	return 0;
}

static int snd_uac_volume_get(struct snd_kcontrol *kcontrol,
			      struct snd_ctl_elem_value *ucontrol)
{
	struct snd_uac *uac = snd_kcontrol_chip(kcontrol);
	int addr = kcontrol->private_value;

	spin_lock_irq(&uac->mixer_lock);
	ucontrol->value.integer.value[0] = uac->mixer_volume[addr][0];
	ucontrol->value.integer.value[1] = uac->mixer_volume[addr][1];
	spin_unlock_irq(&uac->mixer_lock);
	return 0;
}

/* Takes a long, the type of the control's values, so that a large value is limited before it is
   narrowed to int. */
static int snd_uac_clamp_volume(long value)
{
	if (value < UAC_VOLUME_MIN)
		return UAC_VOLUME_MIN;
	if (value > UAC_VOLUME_MAX)
		return UAC_VOLUME_MAX;
	return value;
}

/* Out-of-range levels are clamped, not refused: 150 is stored as 100. The comparison uses the
   clamped values, so writing 150 over a stored 100 counts as no change. A result of 1 makes ALSA
   notify listeners. */
static int snd_uac_volume_put(struct snd_kcontrol *kcontrol,
			      struct snd_ctl_elem_value *ucontrol)
{
	struct snd_uac *uac = snd_kcontrol_chip(kcontrol);
	int addr = kcontrol->private_value;
	int left, right, change;

	left = snd_uac_clamp_volume(ucontrol->value.integer.value[0]);
	right = snd_uac_clamp_volume(ucontrol->value.integer.value[1]);
	spin_lock_irq(&uac->mixer_lock);
	change = uac->mixer_volume[addr][0] != left ||
		 uac->mixer_volume[addr][1] != right;
	uac->mixer_volume[addr][0] = left;
	uac->mixer_volume[addr][1] = right;
	spin_unlock_irq(&uac->mixer_lock);
	return change;
}

static int snd_uac_capsrc_get(struct snd_kcontrol *kcontrol,
			      struct snd_ctl_elem_value *ucontrol)
{
	struct snd_uac *uac = snd_kcontrol_chip(kcontrol);
	int addr = kcontrol->private_value;

	spin_lock_irq(&uac->mixer_lock);
	ucontrol->value.integer.value[0] = uac->capture_source[addr][0];
	ucontrol->value.integer.value[1] = uac->capture_source[addr][1];
	spin_unlock_irq(&uac->mixer_lock);
	return 0;
}

static int snd_uac_capsrc_put(struct snd_kcontrol *kcontrol,
			      struct snd_ctl_elem_value *ucontrol)
{
	struct snd_uac *uac = snd_kcontrol_chip(kcontrol);
	int addr = kcontrol->private_value;
	int left, right, change;

	/* Only the lowest bit counts, so the stored value is 0 or 1. */
	left = ucontrol->value.integer.value[0] & 1;
	right = ucontrol->value.integer.value[1] & 1;
	spin_lock_irq(&uac->mixer_lock);
	/* A change of either channel is a change of the control. */
	change = uac->capture_source[addr][0] != left ||
		 uac->capture_source[addr][1] != right;
	uac->capture_source[addr][0] = left;
	uac->capture_source[addr][1] = right;
	spin_unlock_irq(&uac->mixer_lock);
	return change;
}

static int snd_uac_iobox_info(struct snd_kcontrol *kcontrol,
			      struct snd_ctl_elem_info *info)
{
	static const char *const names[] = {"None", "CD Player"};

	return snd_ctl_enum_info(info, 1, 2, names);
}

static int snd_uac_iobox_get(struct snd_kcontrol *kcontrol,
			     struct snd_ctl_elem_value *value)
{
	struct snd_uac *uac = snd_kcontrol_chip(kcontrol);

	spin_lock_irq(&uac->mixer_lock);
	value->value.enumerated.item[0] = uac->iobox;
	spin_unlock_irq(&uac->mixer_lock);
	return 0;
}

static int snd_uac_iobox_put(struct snd_kcontrol *kcontrol,
			     struct snd_ctl_elem_value *value)
{
	struct snd_uac *uac = snd_kcontrol_chip(kcontrol);
	unsigned int choice = value->value.enumerated.item[0];
	int changed;

	/* The value is unsigned, so this one test rejects everything but the two items. */
	if (choice > 1)
		return -EINVAL;
	spin_lock_irq(&uac->mixer_lock);
	changed = choice != (unsigned int)uac->iobox;
	if (changed) {
		uac->iobox = choice;
		if (choice) {
			/* The access flags change together with iobox under the lock, so the CD controls'
			   state always matches the selection. */
			uac->cd_volume_ctl->vd[0].access &=
				~SNDRV_CTL_ELEM_ACCESS_INACTIVE;
			uac->cd_switch_ctl->vd[0].access &=
				~SNDRV_CTL_ELEM_ACCESS_INACTIVE;
		} else {
			uac->cd_volume_ctl->vd[0].access |=
				SNDRV_CTL_ELEM_ACCESS_INACTIVE;
			uac->cd_switch_ctl->vd[0].access |=
				SNDRV_CTL_ELEM_ACCESS_INACTIVE;
		}
	}
	spin_unlock_irq(&uac->mixer_lock);
	if (changed) {
		/* Sent after the lock is released. The INFO event tells mixer programs to read the
		   control's description again, since its active state changed and not its level. */
		snd_ctl_notify(uac->card, SNDRV_CTL_EVENT_MASK_INFO,
			       &uac->cd_volume_ctl->id);
		snd_ctl_notify(uac->card, SNDRV_CTL_EVENT_MASK_INFO,
			       &uac->cd_switch_ctl->id);
	}
	return changed;
}

/* In hundredths of a decibel: the lowest level is -45 dB and each step adds 0.3 dB. From -50 to
   100 there are 150 steps, so the top level is -4500 + 150 * 30 = 0 dB. A change to the volume
   range has to be matched here. */
static const DECLARE_TLV_DB_SCALE(db_scale_uac, -4500, 30, 0);

static const struct snd_kcontrol_new snd_uac_controls[] = {
	UAC_VOLUME("Master Volume", 0, MIXER_ADDR_MASTER),
	UAC_CAPSRC("Master Capture Switch", 0, MIXER_ADDR_MASTER),
	UAC_VOLUME("Synth Volume", 0, MIXER_ADDR_SYNTH),
	UAC_CAPSRC("Synth Capture Switch", 0, MIXER_ADDR_SYNTH),
	UAC_VOLUME("Line Volume", 0, MIXER_ADDR_LINE),
	UAC_CAPSRC("Line Capture Switch", 0, MIXER_ADDR_LINE),
	UAC_VOLUME("Mic Volume", 0, MIXER_ADDR_MIC),
	UAC_CAPSRC("Mic Capture Switch", 0, MIXER_ADDR_MIC),
	UAC_VOLUME("CD Volume", 0, MIXER_ADDR_CD),
	UAC_CAPSRC("CD Capture Switch", 0, MIXER_ADDR_CD),
	{
		.iface = SNDRV_CTL_ELEM_IFACE_MIXER,
		.name = "External I/O Box",
		.info = snd_uac_iobox_info,
		.get = snd_uac_iobox_get,
		.put = snd_uac_iobox_put,
	},
};

/* Adds the controls to the card. On failure those already added stay with the card, and the
   caller's snd_card_free releases them. */
static int snd_card_uac_new_mixer(struct snd_uac *uac)
{
	struct snd_card *card = uac->card;
	struct snd_kcontrol *kcontrol;
	unsigned int idx;
	int err;

	spin_lock_init(&uac->mixer_lock);
	strcpy(card->mixername, "Dummy Uac Mixer");
	/* Starts at "CD Player", in line with the CD controls, which are created active. */
	uac->iobox = 1;
	for (idx = 0; idx < ARRAY_SIZE(snd_uac_controls); idx++) {
		kcontrol = snd_ctl_new1(&snd_uac_controls[idx], uac);
		if (!kcontrol)
			return -ENOMEM;
		err = snd_ctl_add(card, kcontrol);
		if (err < 0)
			return err;
		/* Matched by name, so renaming either CD entry in the table needs the same change here;
		   otherwise the pointer stays NULL and snd_uac_iobox_put would dereference it. */
		if (!strcmp(kcontrol->id.name, "CD Volume"))
			uac->cd_volume_ctl = kcontrol;
		else if (!strcmp(kcontrol->id.name, "CD Capture Switch"))
			uac->cd_switch_ctl = kcontrol;
	}
	return 0;
}

/* ---- the platform driver ---- */

static const struct snd_pcm_hardware uac_pcm_hardware = {
	.info = SNDRV_PCM_INFO_MMAP | SNDRV_PCM_INFO_INTERLEAVED |
		SNDRV_PCM_INFO_RESUME | SNDRV_PCM_INFO_MMAP_VALID,
	.formats = USE_FORMATS,
	.rates = USE_RATE,
	.rate_min = USE_RATE_MIN,
	.rate_max = USE_RATE_MAX,
	.channels_min = USE_CHANNELS_MIN,
	.channels_max = USE_CHANNELS_MAX,
	.buffer_bytes_max = MAX_BUFFER_SIZE,
	.period_bytes_min = MIN_PERIOD_SIZE,
	.period_bytes_max = MAX_PERIOD_SIZE,
	.periods_min = USE_PERIODS_MIN,
	.periods_max = USE_PERIODS_MAX,
	.fifo_size = 0,
};

/* Lays the model's nonzero limits over the defaults. For ac97 this fixes the rate at 48000 Hz and
   the format at 16-bit stereo, while the 64 KiB buffer limit stays. */
static void uac_apply_model(struct snd_pcm_hardware *hw,
			    const struct uac_model *m)
{
	if (m->formats)
		hw->formats = m->formats;
	if (m->buffer_bytes_max)
		hw->buffer_bytes_max = m->buffer_bytes_max;
	if (m->period_bytes_min)
		hw->period_bytes_min = m->period_bytes_min;
	if (m->period_bytes_max)
		hw->period_bytes_max = m->period_bytes_max;
	if (m->periods_min)
		hw->periods_min = m->periods_min;
	if (m->periods_max)
		hw->periods_max = m->periods_max;
	if (m->rates)
		hw->rates = m->rates;
	if (m->rate_min)
		hw->rate_min = m->rate_min;
	if (m->rate_max)
		hw->rate_max = m->rate_max;
	if (m->channels_min)
		hw->channels_min = m->channels_min;
	if (m->channels_max)
		hw->channels_max = m->channels_max;
}

/* Builds one card: PCM devices, limits, mixer, then registration. Nothing is visible to programs
   before snd_card_register, so the earlier steps may run on a half-built card, and one
   snd_card_free undoes them. */
static int snd_uac_probe(struct platform_device *devptr)
{
	const struct uac_model *const *mdl;
	struct snd_card *card;
	struct snd_uac *uac;
	int dev = devptr->id;
	int idx, err;

	err = snd_card_new(&devptr->dev, uac_index[dev], id[dev], THIS_MODULE,
			   sizeof(struct snd_uac), &card);
	if (err < 0)
		return err;
	uac = card->private_data;
	uac->card = card;
	/* Without a model name the loop does not run. A name that matches nothing leaves uac->model
	   NULL, and the card comes up with the default limits. */
	for (mdl = uac_models; *mdl && model[dev]; mdl++) {
		if (strcmp(model[dev], (*mdl)->name) == 0) {
			printk(KERN_INFO "snd-uac: Using model '%s' for card "
					 "%i\n",
			       (*mdl)->name, card->number);
			uac->model = *mdl;
			break;
		}
	}
	/* A pcm_devs value of 0 gives a card with a mixer and no PCM devices. */
	for (idx = 0; idx < MAX_PCM_DEVICES && idx < pcm_devs[dev]; idx++) {
		/* The corrected count is written back to the parameter array: 0 becomes 1 and 200 becomes
		   128. */
		if (pcm_substreams[dev] < 1)
			pcm_substreams[dev] = 1;
		if (pcm_substreams[dev] > MAX_PCM_SUBSTREAMS)
			pcm_substreams[dev] = MAX_PCM_SUBSTREAMS;
		err = snd_card_uac_pcm(uac, idx, pcm_substreams[dev]);
		if (err < 0)
			goto err_free;
	}
	uac->pcm_hw = uac_pcm_hardware;
	if (uac->model)
		uac_apply_model(&uac->pcm_hw, uac->model);
	err = snd_card_uac_new_mixer(uac);
	if (err < 0)
		goto err_free;
	strcpy(card->driver, "Dummy Uac");
	strcpy(card->shortname, "Dummy Uac");
	sprintf(card->longname, "Dummy Uac %i", dev + 1);
	err = snd_card_register(card);
	if (err < 0)
		goto err_free;
	/* Set last, on success: alsa_card_uac_init takes a missing pointer as the sign that probe
	   failed, and suspend, resume and remove read the card from here. */
	platform_set_drvdata(devptr, card);
	return 0;

err_free:
	snd_card_free(card);
	return err;
}

static int snd_uac_remove(struct platform_device *devptr)
{
	snd_card_free(platform_get_drvdata(devptr));
	return 0;
}

static int snd_uac_suspend(struct device *pdev)
{
	struct snd_card *card = dev_get_drvdata(pdev);
	struct snd_uac *uac = card->private_data;
	int i;

	/* The power state changes before the streams are suspended. Suspending then reaches
	   uac_pcm_trigger, which stops each running stream's timer. */
	snd_power_change_state(card, SNDRV_CTL_POWER_D3hot);
	for (i = 0; i < uac->pcm_count; i++)
		snd_pcm_suspend_all(uac->pcm[i]);
	return 0;
}

/* Restores the card's power state and leaves the streams suspended. A program continues its own
   stream, which arrives as the RESUME trigger; the RESUME flag in uac_pcm_hardware offers this. */
static int snd_uac_resume(struct device *pdev)
{
	struct snd_card *card = dev_get_drvdata(pdev);

	snd_power_change_state(card, SNDRV_CTL_POWER_D0);
	return 0;
}

static SIMPLE_DEV_PM_OPS(snd_uac_pm, snd_uac_suspend, snd_uac_resume);

#define SND_UAC_DRIVER "snd_uac"

static struct platform_driver snd_uac_driver = {
	.probe = snd_uac_probe,
	.remove = snd_uac_remove,
	.driver.name = SND_UAC_DRIVER,
	.driver.owner = THIS_MODULE,
	.driver.pm = &snd_uac_pm,
};

/* Devices whose card came up, indexed by card slot; the other slots stay NULL. */
static struct platform_device *devices[SNDRV_CARDS];

/* Copes with a partly filled array, and clearing the entries makes a second call harmless. */
static void free_fake_buffer(void)
{
	int i;

	for (i = 0; i < 2; i++) {
		if (uac_page[i]) {
			free_page((unsigned long)uac_page[i]);
			uac_page[i] = NULL;
		}
	}
}

static int alloc_fake_buffer(void)
{
	int i;

	if (!fake_buffer)
		return 0;
	for (i = 0; i < 2; i++) {
		uac_page[i] = (void *)get_zeroed_page(GFP_KERNEL);
		if (!uac_page[i]) {
			free_fake_buffer();
			return -ENOMEM;
		}
	}
	return 0;
}

/* Order matters: removing the devices frees the cards and with them the streams, then the driver
   goes, and last the pages that open streams could still map. Empty slots are fine, as
   platform_device_unregister accepts NULL. */
static void snd_uac_unregister_all(void)
{
	unsigned int i;

	for (i = 0; i < ARRAY_SIZE(devices); i++) {
		platform_device_unregister(devices[i]);
		devices[i] = NULL;
	}
	platform_driver_unregister(&snd_uac_driver);
	free_fake_buffer();
}

int alsa_card_uac_init(void)
{
	struct platform_device *device;
	int i, cards, err;

	/* The driver comes first, so that registering a device below runs its probe at once; the check
	   of the driver data relies on that. */
	err = platform_driver_register(&snd_uac_driver);
	if (err < 0)
		return err;
	/* Needed before the first device, because a card can be opened as soon as its probe registers
	   it. */
	err = alloc_fake_buffer();
	if (err < 0)
		goto err_driver;
	cards = 0;
	for (i = 0; i < SNDRV_CARDS; i++) {
		if (!enable[i])
			continue;
		device = platform_device_register_simple(SND_UAC_DRIVER, i,
							 NULL, 0);
		if (IS_ERR(device))
			continue;
		/* Registration succeeds even when probe fails, so the driver data tells whether a card
		   exists. A failed slot is dropped and the others are still tried. */
		if (!platform_get_drvdata(device)) {
			platform_device_unregister(device);
			continue;
		}
		devices[i] = device;
		cards++;
	}
	/* One working card is enough for success; with none, the driver and pages are released again. */
	if (!cards) {
		printk(KERN_ERR
		       "Dummy Uac soundcard not found or device busy\n");
		snd_uac_unregister_all();
		return -ENODEV;
	}
	return 0;

err_driver:
	platform_driver_unregister(&snd_uac_driver);
	return err;
}

int alsa_card_uac_exit(void)
{
	snd_uac_unregister_all();
	return 0;
}

/* Whether the card came up at load, so that unload takes down only that. */
static bool uac_sound_up;

void zu_uac_sound_load(void)
{
	int err;

	/* A failed set-up has already undone its own steps, so uac_sound_up stays false and unload has
	   nothing to take down. */
	err = alsa_card_uac_init();
	if (err) {
		/* The bridge serves the SDK without the card. */
		ZU_ERR("uac soundcard set-up failed: %d", err);
		return;
	}
	uac_sound_up = true;
}

void zu_uac_sound_unload(void)
{
	if (uac_sound_up)
		alsa_card_uac_exit();
	/* Cleared so that a repeated unload does not unregister the driver twice. */
	uac_sound_up = false;
}
