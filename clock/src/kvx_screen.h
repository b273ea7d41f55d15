// Segment display: the 16-word screen RAM, its two fonts, the packing and
// showing functions, the default clock face, the night power saving and the
// animated screens (blink, colon, Wi-Fi, greeting, dialogue).
#pragma once

#include <pthread.h>
#include <stdint.h>

// Word map of the 32-byte image handed to ZU_Display.
enum {
    KVX_SCREEN_WORDS = 16,
    KVX_SCREEN_BYTES = 32,
    KVX_SCREEN_TIME_FIRST = 0, // words 0-3: time characters
    KVX_SCREEN_TIME_CHARS = 4,
    KVX_SCREEN_INFO_FIRST = 4, // words 4-12: information characters
    KVX_SCREEN_INFO_CHARS = 9,
    KVX_SCREEN_ICON_WORD = 13, // icons and AM/PM
};

// Bit 0x0001 of words 0 and 1 (both): the colon.
#define KVX_SCREEN_COLON_BIT 0x0001
// Bit 0x0001 of words 3, 4, 5 and 6: the T mark.
#define KVX_SCREEN_T_BIT 0x0001
// Bit 0x0001 of word 10 (information character 6): the information dot.
#define KVX_SCREEN_INFO_DOT_WORD 10
#define KVX_SCREEN_INFO_DOT_BIT 0x0001
// Segment of an information character lit by the microphone level bars.
#define KVX_SCREEN_LEVEL_BIT 0x0004

// Icons in word 13.
#define KVX_ICON_ALARM1 0x4000
#define KVX_ICON_ALARM2 0x2000
#define KVX_ICON_BED 0x1000
#define KVX_ICON_MOON 0x0800
#define KVX_ICON_MUSIC 0x0400
#define KVX_ICON_LAMP 0x0200
#define KVX_ICON_CONTRAST 0x0100
#define KVX_ICON_BT 0x0080
#define KVX_ICON_WIFI 0x0040
#define KVX_ICON_AM 0x0028
#define KVX_ICON_PM 0x0014
#define KVX_ICON_ALL 0xFFC0

// Animation glyphs of the time font.
#define KVX_GLYPH_LOW_O 0x1D3A
#define KVX_GLYPH_UP_O 0x63C6
#define KVX_GLYPH_D 0x3D7A
#define KVX_GLYPH_UP_LEFT_BAR 0x0204
#define KVX_GLYPH_UP_RIGHT_BAR 0x2040

#ifdef __cplusplus
extern "C" {
#endif

// Screen RAM and the "off" image of a blink.
extern unsigned short __screen_ram[16];
extern unsigned short __ram_tmp[16];

// Fonts: characters in font order and their glyphs.
extern const char _screen_time_char[64];
extern const unsigned short _screen_time_hex[64];
extern const char _screen_info_char[63];
extern const unsigned short _screen_info_hex[63];
// Icon table (word 13 bits and names).
extern const unsigned short _pos_icon_hexes[11];
extern const char *const _pos_icon_names[11];

// Exported flags of the display.
extern int isinit;

// Glyph of one character (0 for characters outside the font).
unsigned short kvx_screen_time_glyph(char c);
unsigned short kvx_screen_info_glyph(char c);

// Packing.
void KVX_Screen_Clear(void);
void KVX_Screen_TimeClear(void);
void KVX_Screen_InfoClear(void);
void KVX_Screen_TimePack(const char *text);
void KVX_Screen_TimePackWithColon(const char *text);
void KVX_Screen_TimePackDefault(void);
void KVX_Screen_InfoPack(const char *text);
void KVX_Screen_InfoPackDefault(void);
void KVX_Screen_SymbolColonPack(void);
void KVX_Screen_SymbolColonUnpack(void);
void KVX_Screen_SymbolTPack(void);
void KVX_Screen_SymbolTUnpack(void);
void KVX_Screen_Tmp_SymbolTPack(void);
void KVX_Screen_Tmp_SymbolTUnpack(void);
void KVX_Screen_SymbolInfoDotPack(void);
void KVX_Screen_SymbolInfoDotUnpack(void);
void KVX_Screen_SymbolAMPack(void);
void KVX_Screen_SymbolPMPack(void);
void KVX_Screen_SymbolAMUnpack(void);
void KVX_Screen_SymbolPMUnpack(void);
void KVX_Screen_IconPack(unsigned short bits);
void KVX_Screen_IconUnpack(unsigned short bits);
void KVX_Screen_IconPackAll(void);
void KVX_Screen_IconClear(void);
void KVX_Screen_Show_O(int flags);
void KVX_Screen_IconTimeInfoShow(unsigned short icons, const char *time, const char *info);
void KVX_Screen_IconColonTimeInfoAmPmShow(unsigned short icons, const char *time, const char *info,
                                          int colon, int ampm);
void KVX_Screen_PackDefaultIcons(void);
void KVX_Screen_PackDefaultTime(void);

// Showing and power.
void KVX_Screen_Show(void);
void KVX_Screen_ShowTmp(void);
void KVX_Screen_ShowAll(void);
void KVX_Screen_DebugShow(void);
void KVX_Screen_PowerOn(void);
void KVX_Screen_PowerOff(void);
void KVX_Screen_CloseDisable(void);
int KVX_Screen_SaveEnergy(void);
void KVX_Screen_ShowDefaultBase(int colon);
void KVX_Screen_ShowDefault(void);
void KVX_Screen_SetAlarm(int on);

// Blinking and animations.
void KVX_Screen_Blink(int mode, unsigned short icons, unsigned int timeMask, unsigned int infoMask);
void KVX_Screen_Blink_CB(int mode, unsigned short icons, unsigned int timeMask,
                         unsigned int infoMask, void *(*threadFn)(void *));
void KVX_Screen_Blink_Quit(void);
void KVX_Screen_Deley_Set(int seconds);
void KVX_Screen_BlinkColon(int seconds);
void KVX_Screen_BlinkColon_Quit(void);
void KVX_Screen_ShowHello(int withText);
void KVX_Screen_PackWiFiConnecting(void);
void *KVX_Screen_Wifi_Link_Thread(void *arg);
void *KVX_Screen_Wifi_Connected_Thread(void *arg);
void *KVX_Screen_Wifi_Wait_Thread(void *arg);
void KVX_Screen_Info_Effect_Show(int skip, int step);
void KVX_Screen_SpeakOn(int start);
void KVX_Screen_SpeakOn_Quit(void);
void KVX_Screen_ShowWakeUp(void);
void KVX_Screen_ShowWakeUp_Do(void);
void KVX_Screen_ShowWakeUp_Next(void);
int KVX_Screen_Alarm_Show(void);
int getSpeakOnThreadExitStatus(void);
void setSpeakOnThreadExitStatus(void);
void clrSpeakOnThreadExitStatus(void);
void KVX_Screen_TestCase(void);
void KVX_Screen_BlinkAll(void);
void _Screen_Ram_Tmp_Clear(void);

#ifdef __cplusplus
}

namespace kvx {
// Blink state (0 none, 1 running, 2 finished); for tests and the rings.
int screen_blink_state();
// Tests: every blink or colon thread start fails, as when the system has no
// threads left.
void screen_refuse_thread_creation(bool refuse);
// Back to power-on state (RAM zeroed, flags cleared, threads stopped). Tests.
void screen_reset();
#ifdef KVX_TEST_HOOKS
// Tests: the default face's hourly chime calls `test_chime` instead of
// KVX_Control_RemindTime (nullptr: the real one again).
void screen_set_chime(int (*test_chime)(void));
#endif
} // namespace kvx
#endif
