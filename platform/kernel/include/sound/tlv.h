/* Type-length-value descriptions of controls: the dB scale. */
#ifndef KSIM_SOUND_TLV_H
#define KSIM_SOUND_TLV_H

#define SNDRV_CTL_TLVT_DB_SCALE 1

#define TLV_DB_SCALE_MASK	0xffff
#define TLV_DB_SCALE_MUTE	0x10000
/* min and step in hundredths of a dB. */
#define TLV_DB_SCALE_ITEM(min, step, mute)                                     \
	SNDRV_CTL_TLVT_DB_SCALE, 2 * sizeof(unsigned int), (min),              \
		((step)&TLV_DB_SCALE_MASK) | ((mute) ? TLV_DB_SCALE_MUTE : 0)
#define DECLARE_TLV_DB_SCALE(name, min, step, mute)                            \
	unsigned int name[] = {TLV_DB_SCALE_ITEM(min, step, mute)}

#endif /* KSIM_SOUND_TLV_H */
