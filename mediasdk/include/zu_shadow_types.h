/*
 * The shadow unit's types and its device interface behind "/dev/zu_shadow":
 * a user-space program registers a unit of the media SDK there, serves its
 * ports' bind events and moves its buffers. Whatever serves the node is
 * bound by these command numbers and records. Plain C.
 *
 * The records holding a buffer description carry pointers inside it, so
 * they have the board's layout only where pointers are 32-bit.
 */
#ifndef ZU_SHADOW_TYPES_H
#define ZU_SHADOW_TYPES_H

#include "zu_sys_types.h"

#define ZU_SHADOW_DEVICE_PATH "/dev/zu_shadow"

/* A registered unit. */
typedef ZU_S32 ZU_HANDLE;

/* The handle a refused registration leaves: no unit. */
#define ZU_SHADOW_NO_HANDLE ((ZU_HANDLE)0x12345687)

/* Five 4-byte fields, 20 bytes. It is the first member of both the application's parameters and
   the registration record, so its size fixes the offset of what follows in each. */
typedef struct {
    ZU_ModuleId_e eModuleId;
    ZU_U32 u32DevId;
    ZU_U32 u32InputPortNum;
    ZU_U32 u32OutputPortNum;
    ZU_U32 u32DevChnNum;
} ZU_SHADOW_ModuleDevInfo_t;

/* The two ports are of the same type as the pair in ZU_SHADOW_CallbackInfo_t, and the return type
   matches s32Result in ZU_SHADOW_SetCallbackResult_t, the record that carries an answer back to
   the driver. */
typedef ZU_S32 (*ZU_SHADOW_Callback)(ZU_SYS_ChnPort_t *pstChnCurryPort,
                                     ZU_SYS_ChnPort_t *pstChnPeerPort, void *pUsrData);

/* Stays on the user side: the registration record takes over stModDevInfo but has no field for the
   function pointers. The driver thus reports events by number, and the library's thread has to
   pick the function. */
typedef struct {
    ZU_SHADOW_ModuleDevInfo_t stModDevInfo;
    ZU_SHADOW_Callback OnBindInputPort;
    ZU_SHADOW_Callback OnBindOutputPort;
    ZU_SHADOW_Callback OnUnBindInputPort;
    ZU_SHADOW_Callback OnUnBindOutputPort;
    /* Appears in no call record; it matches the last parameter of the callbacks. */
    void *pUsrData;
} ZU_SHADOW_RegisterDevParams_t;

/* Values 0 to 3 follow the order of the four callback fields in ZU_SHADOW_RegisterDevParams_t, so
   keep the two in step. EXIT and TIMEOUT have no callback field there. */
typedef enum {
    ZU_SHADOW_CALLBACK_EVENT_ONBINDINPUTPORT = 0,
    ZU_SHADOW_CALLBACK_EVENT_ONBINDOUTPUTPORT = 1,
    ZU_SHADOW_CALLBACK_EVENT_ONUNBINDINPUTPORT = 2,
    ZU_SHADOW_CALLBACK_EVENT_ONUNBINDOUTPUTPORT = 3,
    ZU_SHADOW_CALLBACK_EVENT_EXIT = 4,
    ZU_SHADOW_CALLBACK_EVENT_TIMEOUT = 5
} ZU_SHADOW_CALLBACK_EVENT_e;

/* The values go into the command words below and so form part of the device interface; renumbering
   one breaks whatever serves the node. WAIT_CALLBACK and SET_CALLBACK_RESULT belong together, the
   first bringing an event out and the second handing an answer in. */
typedef enum {
    E_ZU_SHADOW_CMD_REGISTER_DEV = 0,
    E_ZU_SHADOW_CMD_UNREGISTER_DEV = 1,
    E_ZU_SHADOW_CMD_GET_OUTPUTPORT_BUFFER = 2,
    E_ZU_SHADOW_CMD_GET_INPUTPORT_BUFFER = 3,
    E_ZU_SHADOW_CMD_FINISH_BUFFER = 4,
    E_ZU_SHADOW_CMD_REWIND_BUFFER = 5,
    E_ZU_SHADOW_CMD_WAIT_BUFFER_AVAIlLABLE = 6,
    E_ZU_SHADOW_CMD_WAIT_CALLBACK = 7,
    E_ZU_SHADOW_CMD_SET_CALLBACK_RESULT = 8,
    E_ZU_SHADOW_CMD_SET_CHANNEL_STATUS = 9,
    E_ZU_SHADOW_CMD_MAX = 10
} ZU_SHADOW_Cmd_e;

/* Call records. */
typedef struct {
    ZU_SHADOW_ModuleDevInfo_t stModDevInfo;
    /* This returned field is why the registration is a read-write command although the rest of the
       record is input. */
    ZU_HANDLE hShadow; /* filled by the kernel */
} ZU_SHADOW_RegisterDev_t;

typedef struct {
    ZU_HANDLE hShadow;
} ZU_SHADOW_UnRegisterDev_t;

/* With 32-bit pointers the three ids end at byte 12, but stBufInfo starts at 16, leaving 4 bytes
   of padding. The handle then sits at 120, and the record is rounded up from 124 to 128 bytes. */
typedef struct {
    ZU_HANDLE hShadow;
    ZU_U32 u32ChnId;
    ZU_U32 u32PortId;
    ZU_SYS_BufInfo_t stBufInfo;
    ZU_SYS_BUF_HANDLE hBufHandle;
} ZU_SHADOW_GetPortBuf_t;

/* Begins with the plain port record, so ids, buffer description and handle lie at the same offsets
   as in the input call. The output side adds the wanted buffer configuration after it, at offset
   128 with 32-bit pointers. */
typedef struct {
    ZU_SHADOW_GetPortBuf_t stGetPortBuf;
    ZU_SYS_BufConf_t stBufCfg;
    /* One byte at offset 160; alignment rounds the record up to 168. The field is present even
       when the library's caller passes a null pbBlockedByRateCtrl. */
    ZU_BOOL bBlockedByRateCtrl;
} ZU_SHADOW_GetOutputPortBuf_t;

/* Also the record of the rewind. */
typedef struct {
    /* Finish and rewind send identical bytes, so the command number alone tells the driver which
       of the two is meant. */
    ZU_HANDLE hShadow;
    ZU_SYS_BUF_HANDLE hBufHandle;
} ZU_SHADOW_FinishBuf_t;

typedef struct {
    ZU_HANDLE hShadow;
    /* Signed despite its prefix, like the s32TimeOutMs argument of
       ZU_SHADOW_WaitOnInputTaskAvailable, so a negative value keeps its sign. */
    ZU_S32 u32TimeOutMs;
} ZU_SHADOW_WaitOnInputTaskAvailable_t;

/* One record travels both ways through the read-write wait command. The handle and the event
   number take 8 bytes, the two ports 16 each and the timeout 4, giving 44 bytes without padding. */
typedef struct {
    ZU_HANDLE hShadow;
    ZU_SHADOW_CALLBACK_EVENT_e eCallbackEvent;
    ZU_SYS_ChnPort_t stChnCurryPort;
    ZU_SYS_ChnPort_t stChnPeerPort;
    ZU_S32 s32TimeOutMs;
} ZU_SHADOW_CallbackInfo_t;

typedef struct {
    ZU_HANDLE hShadow;
    ZU_S32 s32Result;
} ZU_SHADOW_SetCallbackResult_t;

/* A single command serves the six enable and disable functions for channels, input ports and
   output ports, so the three flags together have to tell those cases apart. They occupy bytes 12
   to 14, and byte 15 is padding. */
typedef struct {
    ZU_HANDLE hShadow;
    ZU_U32 u32ChnId;
    ZU_U32 u32PortId;
    ZU_BOOL bEnable;
    ZU_BOOL bChn;
    ZU_BOOL bInputPort;
} ZU_SHADOW_SetChannelStatus_t;

#define ZU_SHADOW_CMD_REGISTER_DEV                                                                 \
    ZU_IOWR(E_ZU_SHADOW_CMD_REGISTER_DEV, sizeof(ZU_SHADOW_RegisterDev_t))
#define ZU_SHADOW_CMD_UNREGISTER_DEV                                                               \
    ZU_IOW(E_ZU_SHADOW_CMD_UNREGISTER_DEV, sizeof(ZU_SHADOW_UnRegisterDev_t))
/* The record size is part of the word: 168 bytes with 32-bit pointers give 0xC0A86902. A build
   with another pointer width can arrive at a different value, which a driver built for the board's
   layout would not recognise. */
#define ZU_SHADOW_CMD_GET_OUTPUTPORT_BUFFER                                                        \
    ZU_IOWR(E_ZU_SHADOW_CMD_GET_OUTPUTPORT_BUFFER, sizeof(ZU_SHADOW_GetOutputPortBuf_t))
#define ZU_SHADOW_CMD_GET_INPUTPORT_BUFFER                                                         \
    ZU_IOWR(E_ZU_SHADOW_CMD_GET_INPUTPORT_BUFFER, sizeof(ZU_SHADOW_GetPortBuf_t))
/* Number 4 with an 8-byte record gives 0x40086904, the same word as ZU_CV_CMD_CREATE_CHN. Command
   words are thus not unique across units, and the opened device node decides what one means. */
#define ZU_SHADOW_CMD_FINISH_BUFFER                                                                \
    ZU_IOW(E_ZU_SHADOW_CMD_FINISH_BUFFER, sizeof(ZU_SHADOW_FinishBuf_t))
#define ZU_SHADOW_CMD_REWIND_BUFFER                                                                \
    ZU_IOW(E_ZU_SHADOW_CMD_REWIND_BUFFER, sizeof(ZU_SHADOW_FinishBuf_t))
#define ZU_SHADOW_CMD_WAIT_BUFFER_AVAIlLABLE                                                       \
    ZU_IOW(E_ZU_SHADOW_CMD_WAIT_BUFFER_AVAIlLABLE, sizeof(ZU_SHADOW_WaitOnInputTaskAvailable_t))
/* The 44-byte record is 0x2C, so the word is 0xC02C6907. */
#define ZU_SHADOW_CMD_WAIT_CALLBACK                                                                \
    ZU_IOWR(E_ZU_SHADOW_CMD_WAIT_CALLBACK, sizeof(ZU_SHADOW_CallbackInfo_t))
#define ZU_SHADOW_CMD_SET_CALLBACK_RESULT                                                          \
    ZU_IOW(E_ZU_SHADOW_CMD_SET_CALLBACK_RESULT, sizeof(ZU_SHADOW_SetCallbackResult_t))
#define ZU_SHADOW_CMD_SET_CHANNEL_STATUS                                                           \
    ZU_IOW(E_ZU_SHADOW_CMD_SET_CHANNEL_STATUS, sizeof(ZU_SHADOW_SetChannelStatus_t))

/* The checks from here to the conditional block cover records without pointers, so they hold for
   32-bit and 64-bit builds alike. */
ZU_CHECK_SIZE(ZU_SHADOW_ModuleDevInfo_t, 20);
ZU_CHECK_SIZE(ZU_SHADOW_RegisterDev_t, 24);
ZU_CHECK_OFFSET(ZU_SHADOW_RegisterDev_t, hShadow, 20);
ZU_CHECK_SIZE(ZU_SHADOW_UnRegisterDev_t, 4);
ZU_CHECK_SIZE(ZU_SHADOW_FinishBuf_t, 8);
ZU_CHECK_SIZE(ZU_SHADOW_WaitOnInputTaskAvailable_t, 8);
ZU_CHECK_SIZE(ZU_SHADOW_CallbackInfo_t, 44);
ZU_CHECK_OFFSET(ZU_SHADOW_CallbackInfo_t, eCallbackEvent, 4);
ZU_CHECK_OFFSET(ZU_SHADOW_CallbackInfo_t, stChnCurryPort, 8);
ZU_CHECK_OFFSET(ZU_SHADOW_CallbackInfo_t, stChnPeerPort, 24);
ZU_CHECK_OFFSET(ZU_SHADOW_CallbackInfo_t, s32TimeOutMs, 40);
ZU_CHECK_SIZE(ZU_SHADOW_SetCallbackResult_t, 8);
ZU_CHECK_SIZE(ZU_SHADOW_SetChannelStatus_t, 16);
ZU_CHECK_OFFSET(ZU_SHADOW_SetChannelStatus_t, bEnable, 12);
ZU_CHECK_OFFSET(ZU_SHADOW_SetChannelStatus_t, bChn, 13);
ZU_CHECK_OFFSET(ZU_SHADOW_SetChannelStatus_t, bInputPort, 14);
#if ZU_ILP32
/* The 20 bytes of device information are followed by five pointers of 4 bytes each, 40 in all;
   with 8-byte pointers these offsets would not hold. */
ZU_CHECK_SIZE(ZU_SHADOW_RegisterDevParams_t, 40);
ZU_CHECK_OFFSET(ZU_SHADOW_RegisterDevParams_t, OnBindInputPort, 20);
ZU_CHECK_OFFSET(ZU_SHADOW_RegisterDevParams_t, OnBindOutputPort, 24);
ZU_CHECK_OFFSET(ZU_SHADOW_RegisterDevParams_t, OnUnBindInputPort, 28);
ZU_CHECK_OFFSET(ZU_SHADOW_RegisterDevParams_t, OnUnBindOutputPort, 32);
ZU_CHECK_OFFSET(ZU_SHADOW_RegisterDevParams_t, pUsrData, 36);
ZU_CHECK_SIZE(ZU_SHADOW_GetPortBuf_t, 128);
ZU_CHECK_OFFSET(ZU_SHADOW_GetPortBuf_t, stBufInfo, 16);
ZU_CHECK_OFFSET(ZU_SHADOW_GetPortBuf_t, hBufHandle, 120);
ZU_CHECK_SIZE(ZU_SHADOW_GetOutputPortBuf_t, 168);
ZU_CHECK_OFFSET(ZU_SHADOW_GetOutputPortBuf_t, stBufCfg, 128);
ZU_CHECK_OFFSET(ZU_SHADOW_GetOutputPortBuf_t, bBlockedByRateCtrl, 160);
#endif

#endif /* ZU_SHADOW_TYPES_H */
