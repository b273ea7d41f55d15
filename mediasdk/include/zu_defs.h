/*
 * What every unit of the media SDK shares, user libraries and kernel modules
 * alike: scalar types, module ids, result codes, command words and the
 * argument wrapper of every ioctl. Plain C without library headers, so the
 * kernel side can include it too.
 */
#ifndef ZU_DEFS_H
#define ZU_DEFS_H

typedef unsigned char ZU_U8;
typedef unsigned char ZU_BOOL;
typedef unsigned short ZU_U16;
typedef short ZU_S16;
typedef unsigned int ZU_U32;
typedef int ZU_S32;
typedef unsigned long long ZU_U64;
typedef unsigned long long ZU_PHY; /* physical address */
typedef unsigned int ZU_VIRT;      /* user address as the 32-bit board sees it */

#ifdef __cplusplus
#define ZU_STATIC_ASSERT(cond, what) static_assert(cond, what)
#else
#define ZU_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#endif
#define ZU_CHECK_SIZE(type, size) ZU_STATIC_ASSERT(sizeof(type) == (size), "size of " #type)
#define ZU_CHECK_OFFSET(type, field, off)                                                          \
    ZU_STATIC_ASSERT(__builtin_offsetof(type, field) == (off), "offset of " #type "." #field)

/* Types holding user pointers have the board's layout only where pointers are 32-bit. */
#if __SIZEOF_POINTER__ == 4
#define ZU_ILP32 1
#else
#define ZU_ILP32 0
#endif

typedef enum {
    E_ZU_MODULE_ID_IVE = 0,
    E_ZU_MODULE_ID_VDF = 1,
    E_ZU_MODULE_ID_VENC = 2,
    E_ZU_MODULE_ID_RGN = 3,
    E_ZU_MODULE_ID_AI = 4,
    E_ZU_MODULE_ID_AO = 5,
    E_ZU_MODULE_ID_VIF = 6,
    E_ZU_MODULE_ID_VPE = 7,
    E_ZU_MODULE_ID_VDEC = 8,
    E_ZU_MODULE_ID_SYS = 9,
    E_ZU_MODULE_ID_FB = 10,
    E_ZU_MODULE_ID_HDMI = 11,
    E_ZU_MODULE_ID_DIVP = 12,
    E_ZU_MODULE_ID_GFX = 13,
    E_ZU_MODULE_ID_VDISP = 14,
    E_ZU_MODULE_ID_DISP = 15,
    E_ZU_MODULE_ID_OS = 16,
    E_ZU_MODULE_ID_IAE = 17,
    E_ZU_MODULE_ID_MD = 18,
    E_ZU_MODULE_ID_OD = 19,
    E_ZU_MODULE_ID_SHADOW = 20,
    E_ZU_MODULE_ID_WARP = 21,
    E_ZU_MODULE_ID_CV = 22,
    E_ZU_MODULE_ID_CEVA = 23,
    E_ZU_MODULE_ID_UAC = 24,
    E_ZU_MODULE_ID_MAX = 25
} ZU_ModuleId_e;

typedef enum {
    E_ZU_ERR_LEVEL_INFO = 0,
    E_ZU_ERR_LEVEL_WARNING = 1,
    E_ZU_ERR_LEVEL_ERROR = 2,
    E_ZU_ERR_LEVEL_BUTT = 3
} ZU_ErrLevel_e;

typedef enum {
    E_ZU_ERR_INVALID_DEVID = 1,
    E_ZU_ERR_INVALID_CHNID = 2,
    E_ZU_ERR_ILLEGAL_PARAM = 3,
    E_ZU_ERR_EXIST = 4,
    E_ZU_ERR_UNEXIST = 5,
    E_ZU_ERR_NULL_PTR = 6,
    E_ZU_ERR_NOT_CONFIG = 7,
    E_ZU_ERR_NOT_SUPPORT = 8,
    E_ZU_ERR_NOT_PERM = 9,
    E_ZU_ERR_NOMEM = 12,
    E_ZU_ERR_NOBUF = 13,
    E_ZU_ERR_BUF_EMPTY = 14,
    E_ZU_ERR_BUF_FULL = 15,
    E_ZU_ERR_SYS_NOTREADY = 16,
    E_ZU_ERR_BADADDR = 17,
    E_ZU_ERR_BUSY = 18,
    E_ZU_ERR_CHN_NOT_STARTED = 19,
    E_ZU_ERR_CHN_NOT_STOPED = 20,
    E_ZU_ERR_NOT_INIT = 21,
    E_ZU_ERR_INITED = 22,
    E_ZU_ERR_NOT_ENABLE = 23,
    E_ZU_ERR_NOT_DISABLE = 24,
    E_ZU_ERR_SYS_TIMEOUT = 25,
    E_ZU_ERR_DEV_NOT_STARTED = 26,
    E_ZU_ERR_DEV_NOT_STOPED = 27,
    E_ZU_ERR_CHN_NO_CONTENT = 28,
    E_ZU_ERR_FAILED = 29,
    E_ZU_ERR_MAX = 127
} ZU_ErrCode_e;

/* Level a unit's diagnostic lines are printed at, as the base library reports it. */
#define ZU_DBG_NONE 0
#define ZU_DBG_ERR 1
#define ZU_DBG_WRN 2
#define ZU_DBG_INFO 3
#define ZU_DBG_ALL 4

/* Result code: 0xA, module id in bits 16-23, level in bits 12-15, error in the low bits. */
#define ZU_RESULT_CODE(module, level, error)                                                       \
    ((ZU_S32)(0xA0000000u | ((ZU_U32)(module) << 16) | ((ZU_U32)(level) << 12) | (ZU_U32)(error)))
/* The codes the units build: always at the error level. */
#define ZU_ERROR_CODE(module, error) ZU_RESULT_CODE(module, E_ZU_ERR_LEVEL_ERROR, error)
/* Success of the units that report it as their bare unit code (warp, cv, ceva). */
#define ZU_UNIT_SUCCESS(module) ZU_RESULT_CODE(module, E_ZU_ERR_LEVEL_INFO, 0)

/*
 * Command word: the Linux ioctl encoding with type 'i', direction in bits
 * 30-31 (1 write: the call only hands data in, 3 read-write: a result comes
 * back), the record size in bits 16-29 and the command number in bits 0-7.
 */
#define ZU_IOC_TYPE 'i'
#define ZU_IOC_DIR_NONE 0u
#define ZU_IOC_DIR_WRITE 1u
#define ZU_IOC_DIR_READ_WRITE 3u
#define ZU_IOC(dir, nr, size)                                                                      \
    (((ZU_U32)(dir) << 30) | ((ZU_U32)(size) << 16) | ((ZU_U32)ZU_IOC_TYPE << 8) | (ZU_U32)(nr))
#define ZU_IO(nr) ZU_IOC(ZU_IOC_DIR_NONE, nr, 0)
#define ZU_IOW(nr, size) ZU_IOC(ZU_IOC_DIR_WRITE, nr, size)
#define ZU_IOWR(nr, size) ZU_IOC(ZU_IOC_DIR_READ_WRITE, nr, size)
#define ZU_IOC_DIR_OF(cmd) (((ZU_U32)(cmd) >> 30) & 0x3u)
#define ZU_IOC_SIZE_OF(cmd) (((ZU_U32)(cmd) >> 16) & 0x3FFFu)
#define ZU_IOC_TYPE_OF(cmd) (((ZU_U32)(cmd) >> 8) & 0xFFu)
#define ZU_IOC_NR_OF(cmd) ((ZU_U32)(cmd)&0xFFu)

/* The third argument of every ioctl: where the call record is and how long it is. */
typedef struct {
    ZU_S32 __len;
    ZU_S32 __pad; /* 0 */
    ZU_U64 __ptr; /* the record's address, a 32-bit address sign-extended */
} _ZU_WRAPPER_Arg_t;

ZU_CHECK_SIZE(_ZU_WRAPPER_Arg_t, 16);
ZU_CHECK_OFFSET(_ZU_WRAPPER_Arg_t, __len, 0);
ZU_CHECK_OFFSET(_ZU_WRAPPER_Arg_t, __ptr, 8);

#endif /* ZU_DEFS_H */
