/*
 * The audio bridge unit (uac): its commands and call records on
 * "/dev/zu_uac", its result codes, the in-kernel API other modules call,
 * and the two transfers its virtual sound card makes.
 */
#ifndef ZU_UAC_H
#define ZU_UAC_H

#include "zu_defs.h"

#ifndef __user
#define __user
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Device 0 captures (audio from a bound unit), device 1 plays back. */
typedef ZU_U32 ZU_UAC_DEV;
typedef ZU_U32 ZU_UAC_CHN;
typedef ZU_U32 ZU_UAC_PORT;

#define ZU_UAC_DEV_CAPTURE  0
#define ZU_UAC_DEV_PLAYBACK 1

typedef enum {
	E_ZU_UAC_INIT = 0,
	E_ZU_UAC_EXIT = 1,
	E_ZU_UAC_OPEN_DEV = 2,
	E_ZU_UAC_CLOSE_DEV = 3,
	E_ZU_UAC_GET_CAPTURE_PORT_ATTR = 4,
	E_ZU_UAC_GET_PLAYBACK_PORT_ATTR = 5,
	E_ZU_UAC_START_DEV = 6,
	E_ZU_UAC_STOP_DEV = 7,
	E_ZU_UAC_CMD_MAX = 8
} ZU_UAC_Cmd_e;

typedef struct {
	ZU_UAC_DEV devId;
} ZU_UAC_DevRec_t;

/* The attribute word is filled by the kernel. */
typedef struct {
	ZU_UAC_DEV devId;
	ZU_UAC_CHN chnId;
	ZU_UAC_PORT portId;
	ZU_U32 u32Attr;
} ZU_UAC_PortAttrRec_t;

ZU_CHECK_SIZE(ZU_UAC_DevRec_t, 4);
ZU_CHECK_SIZE(ZU_UAC_PortAttrRec_t, 16);
ZU_CHECK_OFFSET(ZU_UAC_PortAttrRec_t, u32Attr, 12);

#define ZU_UAC_CMD_INIT	     ZU_IO(E_ZU_UAC_INIT)
#define ZU_UAC_CMD_EXIT	     ZU_IO(E_ZU_UAC_EXIT)
#define ZU_UAC_CMD_OPEN_DEV  ZU_IOW(E_ZU_UAC_OPEN_DEV, sizeof(ZU_UAC_DevRec_t))
#define ZU_UAC_CMD_CLOSE_DEV ZU_IOW(E_ZU_UAC_CLOSE_DEV, sizeof(ZU_UAC_DevRec_t))
#define ZU_UAC_CMD_GET_CAPTURE_PORT_ATTR                                       \
	ZU_IOWR(E_ZU_UAC_GET_CAPTURE_PORT_ATTR, sizeof(ZU_UAC_PortAttrRec_t))
#define ZU_UAC_CMD_GET_PLAYBACK_PORT_ATTR                                      \
	ZU_IOWR(E_ZU_UAC_GET_PLAYBACK_PORT_ATTR, sizeof(ZU_UAC_PortAttrRec_t))
#define ZU_UAC_CMD_START_DEV ZU_IOW(E_ZU_UAC_START_DEV, sizeof(ZU_UAC_DevRec_t))
#define ZU_UAC_CMD_STOP_DEV  ZU_IOW(E_ZU_UAC_STOP_DEV, sizeof(ZU_UAC_DevRec_t))

/* Success is 0 in this unit; failures carry its codes (0xA018xxxx). */
#define ZU_UAC_SUCCESS	    0
#define ZU_UAC_ERR(error)   ZU_ERROR_CODE(E_ZU_MODULE_ID_UAC, error)
#define ZU_UAC_ERR_OPENED   ZU_UAC_ERR(0x2E0) /* device opened already */
#define ZU_UAC_ERR_NOT_OPEN ZU_UAC_ERR(0x2E1) /* device not open or ready */

ZU_S32 ZU_UAC_Init(void);
ZU_S32 ZU_UAC_Exit(void);
ZU_S32 ZU_UAC_OpenDevice(ZU_UAC_DEV devId);
ZU_S32 ZU_UAC_CloseDevice(ZU_UAC_DEV devId);
ZU_S32 ZU_UAC_StartDev(ZU_UAC_DEV devId);
ZU_S32 ZU_UAC_StopDev(ZU_UAC_DEV devId);
/* Port 0 is asked for; *pu32Attr is stored only on success. */
ZU_S32 ZU_UAC_GetCapturePortAttr(ZU_UAC_DEV devId, ZU_UAC_CHN chnId,
				 ZU_U32 *pu32Attr);
ZU_S32 ZU_UAC_GetPlaybackPortAttr(ZU_UAC_DEV devId, ZU_UAC_CHN chnId,
				  ZU_U32 *pu32Attr);

/*
 * The sound card's transfers, between the application's memory and the
 * SDK's frames: 0 on success, -EFAULT when the application's memory
 * faults, the unit's code when the SDK side is not ready. A capture frame
 * of another size than asked gives what overlaps, the rest zeroed.
 */
int zu_uac_capture(void __user *dst, int bytes);
int zu_uac_playback(const void __user *src, int bytes);

#ifdef __cplusplus
}
#endif

#endif /* ZU_UAC_H */
