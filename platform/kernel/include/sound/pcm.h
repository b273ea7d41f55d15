/*
 * The ALSA core's PCM devices as a driver sees them: substreams with their
 * runtime, the operations a driver hands over, the buffer helpers, the
 * hardware constraints (recorded, and checked by the host's hw_params),
 * period notification and suspend.
 */
#ifndef KSIM_SOUND_PCM_H
#define KSIM_SOUND_PCM_H

#include <sound/core.h>
#include <linux/mm.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Counts frames, not bytes: one frame is one sample for each channel. */
typedef unsigned long snd_pcm_uframes_t;
typedef long snd_pcm_sframes_t;
typedef int snd_pcm_format_t;
typedef int snd_pcm_access_t;
typedef unsigned long dma_addr_t;

#define SNDRV_PCM_STREAM_PLAYBACK	     0
#define SNDRV_PCM_STREAM_CAPTURE	     1

#define SNDRV_PCM_ACCESS_MMAP_INTERLEAVED    0
#define SNDRV_PCM_ACCESS_MMAP_NONINTERLEAVED 1
#define SNDRV_PCM_ACCESS_RW_INTERLEAVED	     3
#define SNDRV_PCM_ACCESS_RW_NONINTERLEAVED   4

#define SNDRV_PCM_FORMAT_S8		     0
#define SNDRV_PCM_FORMAT_U8		     1
#define SNDRV_PCM_FORMAT_S16_LE		     2
#define SNDRV_PCM_FORMAT_S32_LE		     10

/* A format's number is its bit position, so S32_LE, number 10, gives 0x400. The 64-bit constant
   matches the u64 formats mask and leaves room for format numbers above 31. */
#define SNDRV_PCM_FMTBIT_S8		     (1ULL << SNDRV_PCM_FORMAT_S8)
#define SNDRV_PCM_FMTBIT_U8		     (1ULL << SNDRV_PCM_FORMAT_U8)
#define SNDRV_PCM_FMTBIT_S16_LE		     (1ULL << SNDRV_PCM_FORMAT_S16_LE)
#define SNDRV_PCM_FMTBIT_S32_LE		     (1ULL << SNDRV_PCM_FORMAT_S32_LE)

#define SNDRV_PCM_INFO_MMAP		     0x00000001
#define SNDRV_PCM_INFO_MMAP_VALID	     0x00000002
#define SNDRV_PCM_INFO_INTERLEAVED	     0x00000100
#define SNDRV_PCM_INFO_NONINTERLEAVED	     0x00000200
#define SNDRV_PCM_INFO_RESUME		     0x00040000

/* Rates are bits in a mask and not values in Hz; the Hz limits stand beside the mask in rate_min
   and rate_max. */
#define SNDRV_PCM_RATE_5512		     (1 << 0)
#define SNDRV_PCM_RATE_8000		     (1 << 1)
#define SNDRV_PCM_RATE_11025		     (1 << 2)
#define SNDRV_PCM_RATE_16000		     (1 << 3)
#define SNDRV_PCM_RATE_22050		     (1 << 4)
#define SNDRV_PCM_RATE_32000		     (1 << 5)
#define SNDRV_PCM_RATE_44100		     (1 << 6)
#define SNDRV_PCM_RATE_48000		     (1 << 7)
#define SNDRV_PCM_RATE_64000		     (1 << 8)
#define SNDRV_PCM_RATE_88200		     (1 << 9)
#define SNDRV_PCM_RATE_96000		     (1 << 10)
#define SNDRV_PCM_RATE_176400		     (1 << 11)
#define SNDRV_PCM_RATE_192000		     (1 << 12)
/* Stands for any rate between rate_min and rate_max, not only the listed ones. */
#define SNDRV_PCM_RATE_CONTINUOUS	     (1 << 30)
/* Bits 1 to 7, so 0xfe; 5512 Hz is left out although its bit is the lowest. */
#define SNDRV_PCM_RATE_8000_48000                                              \
	(SNDRV_PCM_RATE_8000 | SNDRV_PCM_RATE_11025 | SNDRV_PCM_RATE_16000 |   \
	 SNDRV_PCM_RATE_22050 | SNDRV_PCM_RATE_32000 | SNDRV_PCM_RATE_44100 |  \
	 SNDRV_PCM_RATE_48000)

/* The values for the trigger operation's cmd. START, PAUSE_RELEASE and RESUME set the stream
   going; STOP, PAUSE_PUSH and SUSPEND halt it. */
#define SNDRV_PCM_TRIGGER_STOP		0
#define SNDRV_PCM_TRIGGER_START		1
#define SNDRV_PCM_TRIGGER_PAUSE_PUSH	3
#define SNDRV_PCM_TRIGGER_PAUSE_RELEASE 4
#define SNDRV_PCM_TRIGGER_SUSPEND	5
#define SNDRV_PCM_TRIGGER_RESUME	6

/* These name the parameter in the var argument of the snd_pcm_hw_constraint functions. */
#define SNDRV_PCM_HW_PARAM_PERIODS	15
#define SNDRV_PCM_HW_PARAM_BUFFER_BYTES 18

#define SNDRV_DMA_TYPE_CONTINUOUS	1

/* What the device can do, usually copied by the driver's open into runtime->hw. Sizes here are in
   bytes, while the runtime counts periods and buffers in frames. */
struct snd_pcm_hardware {
	unsigned int info;
	u64 formats;
	unsigned int rates;
	unsigned int rate_min;
	unsigned int rate_max;
	unsigned int channels_min;
	unsigned int channels_max;
	size_t buffer_bytes_max;
	size_t period_bytes_min;
	size_t period_bytes_max;
	unsigned int periods_min;
	unsigned int periods_max;
	size_t fifo_size;
};

/* The state of one open substream. With 16-bit stereo, sample_bits is 16 and frame_bits 32, so a
   buffer_size of 1024 frames takes 4096 bytes. */
struct snd_pcm_runtime {
	struct snd_pcm_hardware hw;
	snd_pcm_access_t access;
	snd_pcm_format_t format;
	unsigned int rate;
	unsigned int channels;
	/* In frames; buffer_size is period_size times periods when the buffer holds whole periods. */
	snd_pcm_uframes_t period_size;
	unsigned int periods;
	snd_pcm_uframes_t buffer_size;
	unsigned int sample_bits;
	unsigned int frame_bits;
	void *private_data;
	/* A destructor for private_data, for drivers that hang their own per-stream record on the
	   runtime. */
	void (*private_free)(struct snd_pcm_runtime *runtime);
	unsigned char *dma_area;
	dma_addr_t dma_addr;
	size_t dma_bytes;
	void *ksim; /* the host's own bookkeeping */
};

/* What hw_params is asked for (read through pcm_params.h). */
struct snd_pcm_hw_params {
	snd_pcm_access_t access;
	snd_pcm_format_t format;
	unsigned int rate;
	unsigned int channels;
	snd_pcm_uframes_t period_size;
	snd_pcm_uframes_t buffer_size;
	/* The one size here in bytes; period_size and buffer_size are in frames. */
	size_t buffer_bytes;
};

struct snd_pcm_substream;

/* The usual order is open, hw_params, prepare, trigger, then hw_free and close. ALSA may call
   hw_params and prepare again before the stream is closed, so both must cope with what an earlier
   call set up. */
struct snd_pcm_ops {
	int (*open)(struct snd_pcm_substream *substream);
	int (*close)(struct snd_pcm_substream *substream);
	int (*ioctl)(struct snd_pcm_substream *substream, unsigned int cmd,
		     void *arg);
	int (*hw_params)(struct snd_pcm_substream *substream,
			 struct snd_pcm_hw_params *params);
	int (*hw_free)(struct snd_pcm_substream *substream);
	int (*prepare)(struct snd_pcm_substream *substream);
	/* ALSA calls this in atomic context by default, so it must not sleep. */
	int (*trigger)(struct snd_pcm_substream *substream, int cmd);
	/* The hardware's position in the ring buffer, in frames from its start and below buffer_size. */
	snd_pcm_uframes_t (*pointer)(struct snd_pcm_substream *substream);
	/* channel -1 for interleaved data; pos and count in frames. */
	int (*copy)(struct snd_pcm_substream *substream, int channel,
		    snd_pcm_uframes_t pos, void __user *buf,
		    snd_pcm_uframes_t count);
	int (*silence)(struct snd_pcm_substream *substream, int channel,
		       snd_pcm_uframes_t pos, snd_pcm_uframes_t count);
	struct page *(*page)(struct snd_pcm_substream *substream,
			     unsigned long offset);
};

struct snd_pcm;

struct snd_pcm_substream {
	struct snd_pcm *pcm;
	int stream;
	int number;
	char name[32];
	void *private_data; /* the PCM's, from open on */
	struct snd_pcm_runtime *runtime;
	const struct snd_pcm_ops *ops;
	/* Links the substreams of one direction; the list starts at snd_pcm_str.substream. */
	struct snd_pcm_substream *next;
	void *ksim; /* the host's own bookkeeping */
};

struct snd_pcm_str {
	int stream;
	unsigned int substream_count;
	struct snd_pcm_substream *substream;
};

struct snd_pcm {
	struct snd_card *card;
	int device;
	char id[64];
	char name[80];
	unsigned int info_flags;
	void *private_data;
	/* Indexed by direction: SNDRV_PCM_STREAM_PLAYBACK is 0 and SNDRV_PCM_STREAM_CAPTURE is 1. */
	struct snd_pcm_str streams[2];
	void *ksim; /* the host's own bookkeeping */
};

/* Meant for use from the open operation on, when the substream carries the PCM's private_data. */
#define snd_pcm_substream_chip(substream) ((substream)->private_data)
#define snd_pcm_chip(pcm)		  ((pcm)->private_data)

int snd_pcm_new(struct snd_card *card, const char *id, int device,
		int playback_count, int capture_count, struct snd_pcm **rpcm);
/* Sets the operations for one direction, so a PCM with playback and capture needs two calls. */
void snd_pcm_set_ops(struct snd_pcm *pcm, int direction,
		     const struct snd_pcm_ops *ops);
/* The generic ioctl drivers hand on to. */
int snd_pcm_lib_ioctl(struct snd_pcm_substream *substream, unsigned int cmd,
		      void *arg);

static inline void *snd_dma_continuous_data(gfp_t flags)
{
	/* The flags travel in the pointer itself as the data argument for SNDRV_DMA_TYPE_CONTINUOUS;
	   the result is no address and must not be dereferenced. */
	return (void *)(unsigned long)flags;
}
int snd_pcm_lib_preallocate_pages_for_all(struct snd_pcm *pcm, int type,
					  void *data, size_t size, size_t max);
/* 1 when a new buffer was set up, 0 when the old one serves, or -errno. */
int snd_pcm_lib_malloc_pages(struct snd_pcm_substream *substream, size_t size);
int snd_pcm_lib_free_pages(struct snd_pcm_substream *substream);

/* Restricts var to whole numbers; for PERIODS this keeps a buffer from ending in the middle of a
   period. */
int snd_pcm_hw_constraint_integer(struct snd_pcm_runtime *runtime, int var);
/* Both limits are inclusive. */
int snd_pcm_hw_constraint_minmax(struct snd_pcm_runtime *runtime, int var,
				 unsigned int min, unsigned int max);

/* From interrupt or timer context, outside the driver's own locks. */
void snd_pcm_period_elapsed(struct snd_pcm_substream *substream);
int snd_pcm_suspend_all(struct snd_pcm *pcm);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_SOUND_PCM_H */
