/* Mixer controls: templates, the controls made from them, notifications. */
#ifndef KSIM_SOUND_CONTROL_H
#define KSIM_SOUND_CONTROL_H

#include <sound/core.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The type in snd_ctl_elem_info tells which union member is meant: integer for BOOLEAN and
   INTEGER, enumerated for ENUMERATED. */
#define SNDRV_CTL_ELEM_TYPE_BOOLEAN    1
#define SNDRV_CTL_ELEM_TYPE_INTEGER    2
#define SNDRV_CTL_ELEM_TYPE_ENUMERATED 3

#define SNDRV_CTL_ELEM_IFACE_CARD      0
#define SNDRV_CTL_ELEM_IFACE_MIXER     2

#define SNDRV_CTL_ELEM_ACCESS_READ     (1 << 0)
#define SNDRV_CTL_ELEM_ACCESS_WRITE    (1 << 1)
/* Both bits together, 0x3; further access bits are ORed on top of it. */
#define SNDRV_CTL_ELEM_ACCESS_READWRITE                                        \
	(SNDRV_CTL_ELEM_ACCESS_READ | SNDRV_CTL_ELEM_ACCESS_WRITE)
#define SNDRV_CTL_ELEM_ACCESS_TLV_READ (1 << 4)
#define SNDRV_CTL_ELEM_ACCESS_INACTIVE (1 << 8)

#define SNDRV_CTL_EVENT_MASK_VALUE     (1 << 0)
#define SNDRV_CTL_EVENT_MASK_INFO      (1 << 1)

/* The array size with the terminating zero, so a name holds at most 43 characters. */
#define SNDRV_CTL_ELEM_ID_NAME_MAXLEN  44

/* A control is found either by its numid or by the whole set of iface, device, subdevice, name and
   index; index tells apart controls that share a name. */
struct snd_ctl_elem_id {
	unsigned int numid;
	int iface;
	unsigned int device;
	unsigned int subdevice;
	char name[SNDRV_CTL_ELEM_ID_NAME_MAXLEN];
	unsigned int index;
};

/* Filled by a control's info callback, which describes the range but gives no current value. */
struct snd_ctl_elem_info {
	struct snd_ctl_elem_id id;
	int type;
	unsigned int access;
	/* Values the control holds, such as 2 for a stereo volume; they fill the first slots of the
	   arrays in snd_ctl_elem_value. */
	unsigned int count;
	union {
		struct {
			long min;
			long max;
			long step;
		} integer;
		struct {
			unsigned int items;
			unsigned int item; /* in: which name to give */
			char name[64];
		} enumerated;
	} value;
};

struct snd_ctl_elem_value {
	struct snd_ctl_elem_id id;
	union {
		union {
			long value[128];
		} integer;
		union {
			unsigned int item[128];
		} enumerated;
	} value;
};

struct snd_kcontrol;
typedef int(snd_kcontrol_info_t)(struct snd_kcontrol *kcontrol,
				 struct snd_ctl_elem_info *uinfo);
typedef int(snd_kcontrol_get_t)(struct snd_kcontrol *kcontrol,
				struct snd_ctl_elem_value *ucontrol);
/* By ALSA convention returns 1 when the value changed, 0 when it was already set, or a negative
   errno. */
typedef int(snd_kcontrol_put_t)(struct snd_kcontrol *kcontrol,
				struct snd_ctl_elem_value *ucontrol);

/* The constant template a driver writes; one template can serve several cards, since the per-card
   pointer is handed to snd_ctl_new1 separately. */
struct snd_kcontrol_new {
	int iface;
	unsigned int device;
	unsigned int subdevice;
	const char *name;
	unsigned int index;
	unsigned int access;
	unsigned int count;
	snd_kcontrol_info_t *info;
	snd_kcontrol_get_t *get;
	snd_kcontrol_put_t *put;
	union {
		const unsigned int *p;
	} tlv;
	/* A number for the callbacks' own use, so that one set of callbacks can serve many controls. */
	unsigned long private_value;
};

struct snd_kcontrol_volatile {
	unsigned int access;
};

struct snd_kcontrol {
	struct snd_ctl_elem_id id;
	unsigned int count;
	snd_kcontrol_info_t *info;
	snd_kcontrol_get_t *get;
	snd_kcontrol_put_t *put;
	union {
		const unsigned int *p;
	} tlv;
	unsigned long private_value;
	void *private_data;
	/* The access bits of a live control sit here and not in the control itself, so a change of
	   access goes through vd[0].access. */
	struct snd_kcontrol_volatile vd[1];
};

/* Yields a void pointer, which C converts to the driver's type without a cast and C++ does not. */
#define snd_kcontrol_chip(kcontrol) ((kcontrol)->private_data)

/* A control made from the template, or NULL. */
struct snd_kcontrol *snd_ctl_new1(const struct snd_kcontrol_new *kcontrolnew,
				  void *private_data);
/* Adds the control to the card; on failure the control is freed. */
int snd_ctl_add(struct snd_card *card, struct snd_kcontrol *kcontrol);
void snd_ctl_notify(struct snd_card *card, unsigned int mask,
		    struct snd_ctl_elem_id *id);
int snd_ctl_boolean_stereo_info(struct snd_kcontrol *kcontrol,
				struct snd_ctl_elem_info *uinfo);
int snd_ctl_enum_info(struct snd_ctl_elem_info *info, unsigned int channels,
		      unsigned int items, const char *const names[]);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_SOUND_CONTROL_H */
