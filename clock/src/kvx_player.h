// The clock's player wrapper: prompts, user sounds and streams, play lists,
// the assistant's speech stream, volume, mute and the speaker hand-over
// between the SoC output and the Bluetooth module.
#pragma once

#include <stdint.h>

#include <jansson.h>

#ifdef __cplusplus
#include <atomic>

extern "C" {
#endif

typedef void (*kvx_player_done_cb)(void);
typedef void (*kvx_player_report_cb)(const char *, const char *, int, long long);

// Player status values.
enum {
    KVX_PLAYER_IDLE = 0,
    KVX_PLAYER_LIST_PLAYING = 1,
    KVX_PLAYER_LIST_PAUSED = 2,
    KVX_PLAYER_SINGLE_PLAYING = 3,
    KVX_PLAYER_SINGLE_PAUSED = 4,
    KVX_PLAYER_BT_PLAYING = 5,
    KVX_PLAYER_BT_PAUSED = 6,
};

// Paths and URLs of sounds fit this buffer size.
#define KVX_PLAYER_PATH_SIZE 200

int KVX_Player_Init(void);
int _KVX_Player_Init(void);
int KVX_Player_Deinit(void);
// Speaker to the SoC output / to the Bluetooth module (both clear mute), and
// to the module without touching mute.
int _KVX_Player_SetIcOn(void);
int _KVX_Player_SetBtOn(void);
int _KVX_Player_SetBtOff(void);

int KVX_Player_PlaySys(const char *name);
int KVX_Player_PlaySys_By_Ucb(const char *name, kvx_player_done_cb cb);
int KVX_Player_PlaySys_By_Mute(const char *name);
int KVX_Player_Play_ButtonSound_By_Mute(int accepted);
int KVX_Player_PlaySys_Callback(const char *name, kvx_player_done_cb cb);
int KVX_Player_PlayUser(int id);
int KVX_Player_PlayUser_By_Ucb(int id, kvx_player_done_cb cb);
int KVX_Player_PlayUser_Callback(int id, kvx_player_done_cb cb);
int KVX_Player_PlayOnline(const char *url);
int KVX_Player_PlayOnline_Callback(const char *url, kvx_player_done_cb cb);
// Copies the configured URL of `id` into `dst` (KVX_PLAYER_PATH_SIZE bytes).
int KVX_Player_GetMusicURLById(int id, char *dst);

void _player_done_sys_callback(void);
void _player_done_callback(void);
void KVX_Player_DoneSysCallbackResumeVolume(void);

int KVX_Player_PlayDecodeInit(int type);
int KVX_Player_PlayDecodWrite(unsigned char *data, int len);
int KVX_Player_PlayDecodUnInit(void);

int KVX_Player_isPlaying(void);

int KVX_Player_ListClear(void);
int KVX_Player_ListAdd(const char *text);
int KVX_Player_ListAddUser(int id);
int KVX_Player_ListStart(int mode);
int KVX_Player_ListGet(void);
int KVX_Player_SleepAidStartDefault(void);
int KVX_Player_SleepAidStart_Url(void);
int KVX_Player_SleepAidStart(void);
int KVX_Player_WakeupAIStart(int alarm);

int KVX_Player_Play(void);
int KVX_Player_Pause(void);
int KVX_Player_Pause_Ignore_BT(void);
int KVX_Player_Stop(void);
int KVX_Player_Music_Audio_Stop(void);
int KVX_Player_PlayNext(void);
int KVX_Player_PlayPrev(void);
int KVX_Player_Play_Bt(int btStatus);
int KVX_Player_PauseBt(void);
int KVX_Player_PlayBt(void);

int KVX_Player_VolumeSet(int volume);
int KVX_Player_VolumeUp(void);
int KVX_Player_VolumeDown(void);
int KVX_Player_VolumeGet(void);
int KVX_Player_Mute(void);
int KVX_Player_MuteSet(int value);
int KVX_Player_MuteGet(void);
int KVX_Player_SpeakerSoundSet(int on);

int KVX_Player_GetStatus(void);
int KVX_Player_Status_Get(void);
int KVX_Player_PlayStatus_Get(void);
void KVX_Player_RegisterReportCallback(kvx_player_report_cb cb);
void KVX_Player_PrintStatus(void);
// Looks one identifier up at the music service's test endpoint and prints
// the answer; plays nothing. -1 for identifier 0.
int KVX_Player_TestMusicUrl(int id);

#ifdef __cplusplus
}

// 1 while the last prompt started with a callback was one the FN menu waits
// for ("hint_set_exit", "set_light_up", "set_light_down", "set_save").
extern "C" std::atomic<uint8_t> play_ind;

namespace kvx {

// How the player sends commands to the Bluetooth module (nullptr: the
// Bluetooth module's QO_Bt_Send).
void set_player_bt_sender(int (*send)(int command, int volume));

} // namespace kvx
#endif
