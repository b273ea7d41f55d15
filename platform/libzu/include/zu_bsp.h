/* Board-support functions of the clock's board: keys and light through the
 * ADC, presence sensors, lamp PWM, segment display, system time, audio path
 * and Wi-Fi. On the host these are simulated (see zu_sim.h). */
#ifndef ZU_BSP_H
#define ZU_BSP_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int32_t year; /* full year, such as 2018 */
    int32_t month;
    int32_t day;
    int32_t weekday; /* 0 Sunday .. 6 Saturday */
    int32_t hour;
    int32_t minute;
    int32_t second;
} ZU_Priv_Time_t;

/* Wi-Fi chip types for ZU_WLAN_Init. */
enum {
    ZU_WLAN_CHIP_MT7601 = 0,
    ZU_WLAN_CHIP_OTHER = 1,
    ZU_WLAN_CHIP_ATBM6022 = 3,
    ZU_WLAN_CHIP_RTK8723DU = 4,
};

typedef struct {
    int32_t chip_type; /* first word: ZU_WLAN_CHIP_* */
    int32_t reserved[7];
} ZU_WLAN_InitParam_t;

/* Connection record, 84 bytes, zeroed before filling. */
typedef struct {
    int32_t param;    /* first parameter of the connect request */
    int32_t security; /* 0 open, 2..4 the secured kinds */
    char ssid[35];    /* network name in double quotes, terminated */
    char ssid_end;    /* 0 */
    char passwd[39];  /* passphrase in double quotes, terminated */
    char passwd_end;  /* 0 */
} ZU_WLAN_ConnectInfo_t;

/* Station status record, 168 bytes; the state text sits at offset 100
 * ("COMPLETED", "INACTIVE", ...). */
typedef struct {
    char info[100];
    char wpa_state[68];
} ZU_WLAN_Status_t;

#define ZU_WLAN_IFACE_FLAGS 0xD8000000u

int ZU_ADC_ReadKey(double *volts);
int ZU_ADC_ReadLightSensor(double *volts);

int ZU_PIR_Init(void);
int ZU_PIR_Deinit(void);
int ZU_PIR_GetStatusByIndex(int index, int *state);
int ZU_PIR_GetStatus(int *state);

int ZU_PWM_SetLampOn(void);
int ZU_PWM_SetLampOff(void);
int ZU_PWM_SetLampBrightness(unsigned int pwm);
int ZU_PWM_SetTmpLampBrightness(unsigned int pwm);

int ZU_Display(unsigned short *image, int size);
int ZU_DisplayDriverPowerOn(void);
int ZU_DisplayDriverPowerOff(void);
int ZU_DisplayDeinit(void);
int ZU_SetScreenContrast(int level);

int ZU_GetSysTime(ZU_Priv_Time_t *time);
int ZU_SetSysTime(ZU_Priv_Time_t *time);
time_t ZU_GetSysTimeStamp(void);
int ZU_SetSysTimeStamp(time_t seconds);

int ZU_SetIcPlay(void);
int ZU_SetBtPlay(void);
int _ZU_SPEAKER_PowerUp(void);
int _ZU_SPEAKER_PowerDown(void);

int ZU_WLAN_GetWlanChipVersion(char *name);
int ZU_WLAN_Init(ZU_WLAN_InitParam_t *param);
int ZU_WLAN_DeInit(void);
int ZU_WLAN_Connect(unsigned int flags, ZU_WLAN_ConnectInfo_t *info);
int ZU_WLAN_GetStatus(ZU_WLAN_Status_t *status);
int ZU_WLAN_Disconnect(unsigned int flags);
int ZU_WLAN_StartAP(int mode, const char *name, int flags);
int ZU_WLAN_CloseAP(void);

#ifdef __cplusplus
}
#endif

#endif /* ZU_BSP_H */
