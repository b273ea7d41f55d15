/*
 * Holds what a ring needs at its start, while keys are pressed, and at its end. remember() is
 * called before a ring changes anything, and its result goes to restore_volume() at the end. In
 * between, next_key() supplies key events and the other functions turn them into volume and lamp
 * changes with a matching text on the display.
 */
#include "kvx_mode_common.h"

#include "chronelume.h"
#include "kvx_player.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "zu_bsp.h"

namespace kvx {
namespace mode {

Remembered remember(bool player_volume)
{
    Remembered r;
    r.lamp_on = KVX_Clock_LampOn_Get();
    r.lamp_brightness = KVX_Clock_LampBrightness_Get();
    r.contrast = KVX_Clock_ScreenContrast_Get();
    r.sys_volume = KVX_Clock_SysVolume_Get();
    r.bt_playing = KVX_Player_GetStatus() == KVX_PLAYER_BT_PLAYING;
    r.bt_volume = KVX_Clock_BtVolume_Get();
    if (r.bt_playing)
        r.volume = r.bt_volume;
    else
        r.volume = player_volume ? KVX_Player_VolumeGet() : r.sys_volume;
    return r;
}

void take_display(int owner, const char *who)
{
    if (KVX_CHRL_CLOCK_STATUS.load() != KVX_CHRL_STATUS_IDLE) {
        KVX_CHRL_SPLCK_ClearTimeSet();
        KVX_Screen_BlinkColon_Quit();
    }
    KVC_Fn_Force_Quit();
    kvx_splck_take_forced(owner, who);
}

_keyChange_t next_key()
{
    // Stays {0, 0} if nothing is stored; callers take key 0 as no key.
    _keyChange_t key{0, 0};
    KVX_Key_Get_For_Other(&key);
    return key;
}

void restore_volume(const Remembered &saved, int user_volume)
{
    // Bluetooth comes first: its volume and playback return even if the user changed the volume by
    // key during the ring.
    if (saved.bt_playing) {
        KVX_MODE_DBG("set bt play.\n");
        QO_Bt_Send(kBtSetVolume, saved.bt_volume);
        ZU_SetBtPlay();
    } else if (user_volume < 0) {
        KVX_Player_VolumeSet(saved.volume);
    } else {
        KVX_Clock_SysVolume_Set(user_volume, KVC_SRC_KEY);
    }
}

void volume_by_key(int volume)
{
    KVX_Player_Play_ButtonSound_By_Mute(1);
    KVX_Player_VolumeSet(volume);
    KVX_MODE_DBG("set new sleep ring volume:%d.\n", volume);
    show_volume(volume);
}

// Gives the new level for a long press of ADD or DEC, for example 40 to 30, and -1 for any other
// key. Callers therefore test for >= 0, as 0 is a valid level.
int lamp_after_key(const _keyChange_t &key, int level)
{
    if (key.value != KEY_VAL_LONG)
        return -1;
    if (key.key == WHICH_KEY_ADD) {
        KVX_MODE_DBG("add lamp brightness.\n");
        return clamp_percent(level + 10);
    }
    if (key.key == WHICH_KEY_DEC) {
        KVX_MODE_DBG("sub lamp brightness.\n");
        return level < 11 ? 10 : level - 10;
    }
    return -1;
}

void show_volume(int volume)
{
    char text[24];
    if (volume == 0)
        snprintf(text, sizeof(text), "vol  mute");
    else
        snprintf(text, sizeof(text), "vol   %3d", volume);
    KVX_Screen_IconPack(KVX_ICON_MUSIC);
    KVX_Screen_InfoPack(text);
    KVX_Screen_Show();
}

void show_lamp(int level)
{
    char text[24];
    snprintf(text, sizeof(text), "light %3d", level);
    KVX_Screen_IconPack(KVX_ICON_LAMP);
    KVX_Screen_InfoPack(text);
    KVX_Screen_Show();
}

} // namespace mode
} // namespace kvx
