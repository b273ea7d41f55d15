// Between the clock's logic and the board: lamp switch and brightness curve,
// screen contrast tables, and the firmware-update mark in the boot
// environment.
// Its functions are part of the public interface.
#include "chronelume.h"

#include <math.h>
#include <stdio.h>

#include "kvx_outside.h"
#include "zu_bsp.h"

extern "C" {
int contrast_level[4] = {0, 2, 3, 7};
}

namespace {

const int k_contrast_normal[5] = {0, 0, 1, 2, 3};
const int k_contrast_alternative[5] = {0, 0, 2, 3, 7};

// The lamp's PWM value for a brightness of 0..100; 0 still glows (600), the
// lamp is dark only when switched off.
unsigned lamp_pwm(int brightness)
{
    return static_cast<unsigned>(pow(static_cast<double>(brightness), static_cast<double>(1.65f)) +
                                 600.0);
}

} // namespace

extern "C" {

int KVX_Driver_LampOnSet(int on)
{
    if (on > 0)
        ZU_PWM_SetLampOn();
    else
        ZU_PWM_SetLampOff();
    return 0;
}

int KVX_Driver_LampBrightnessSet(int brightness)
{
    ZU_PWM_SetLampBrightness(lamp_pwm(brightness));
    return 0;
}

int KVX_Driver_TmpLampBrightnessSet(int brightness)
{
    ZU_PWM_SetTmpLampBrightness(lamp_pwm(brightness));
    return 0;
}

int KVX_Driver_ScreenContrastSet(int level)
{
    // Levels outside the tables are held to the nearest one.
    if (level < 0)
        level = 0;
    if (level > 4)
        level = 4;
    const int *table = k_contrast_normal;
    if (KVX_Clock_Alarm1_Get().wakeup_hour == 1 && KVX_Clock_Alarm2_Get().wakeup_hour == 2)
        table = k_contrast_alternative;
    ZU_SetScreenContrast(table[level]);
    return 0;
}

int KVX_Driver_OtaUpdateSet(int version, const char *address, int checksum)
{
    (void)version;
    (void)address;
    (void)checksum;
    const kvx::OutsidePieces env = kvx::outside_pieces();
    if (!env.env_init || !env.env_set || !env.env_save || env.env_init("ENV") == -1) {
        printf("do env initial Error\n");
        return -1;
    }
    // A flag that did not get into the environment is no update mark.
    if (env.env_set("ota_upgrade_status", "1") != 1) {
        printf("do env set Error\n");
        return -1;
    }
    if (env.env_save("ENV") != 0) {
        printf("do env save Error\n");
        return -1;
    }
    return 0;
}

int KVX_Driver_MusicLocalDeleteSet(const char *address)
{
    (void)address;
    return 1;
}

int KVX_Driver_LampOnGet(void)
{
    return 0;
}
int KVX_Driver_VolumeGetInc(void)
{
    return 0;
}
int KVX_Driver_VolumeGetDec(void)
{
    return 0;
}
int KVX_Driver_SysTimeGet(void)
{
    return 1;
}
int KVX_Driver_SysTimeSet(void)
{
    return 0;
}
int KVX_Driver_USB0_Upgrade_Set(void)
{
    return 0;
}
int KVX_Driver_MusicPlayOnlineSet(void)
{
    return 1;
}

} // extern "C"
