// The Bluetooth audio module on its serial line: the "AT+" command table and
// the send routine with its confirmation retries, and the receive thread that
// turns the module's status lines into the clock's Bluetooth status and
// volume.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <atomic>
#include <string>

extern "C" {
#endif

typedef enum {
    AT_CMD_PLAY = 0,
    AT_CMD_PAUSE = 1,
    AT_CMD_NEXT = 2,
    AT_CMD_PREV = 3,
    AT_CMD_STATUS = 4,
    AT_CMD_DISCONNECT = 5,
    AT_CMD_CONNECT = 6,
    AT_CMD_REMATCH = 7,
    AT_CMD_VOL = 8,
    AT_CMD_ADDRESS = 9,
    AT_CMD_NAME = 10,
    AT_CMD_VER = 11,
    AT_CMD_RESET = 12,
} at_cmd_e;

// Bluetooth status values (KVX_Clock_StatusBt_Set).
enum {
    KVX_BT_DISCONNECTED = 0,
    KVX_BT_CONNECTED = 1,
    KVX_BT_PLAYING = 2,
    KVX_BT_PAUSED = 3,
};

// The last line from the module: at most 19 characters.
#define KVX_BT_LAST_LINE_SIZE 20

typedef int (*QO_Bt_Callback_t)(const char *address);

#ifdef __cplusplus
// Receives the module's address; set by the assistant application, read by
// the receive thread.
extern std::atomic<QO_Bt_Callback_t> g_QO_Bt_Callback;
#endif

// 0 when written, -1 on failure. `volume` (0-30) is used by AT_CMD_VOL only.
int QO_Bt_Send(int command, int volume);
// Receive thread body (started by the assistant application): (void *)1 at
// the end, (void *)-1 when the serial line cannot be opened.
void *QO_Bt_Recv(void *arg);
int QO_Bt_SetCallback(QO_Bt_Callback_t callback);
// Copies the last line into `dst` (KVX_BT_LAST_LINE_SIZE bytes): 0, or -1.
int get_cmd_str(char *dst);

#ifdef __cplusplus
} // extern "C"

namespace kvx {

struct BtSettings {
    std::string device = "/dev/ttyS2";
};

BtSettings bt_settings();
void set_bt_settings(const BtSettings &settings);

// Collects the module's bytes into lines. A line longer than the buffer is
// dropped whole: its start is gone, and its end would read as a line of its
// own.
class BtLineBuffer {
  public:
    static constexpr size_t kSize = 512;
    // True when `c` completed a line, which line() then holds (upper-case,
    // terminated, without the line feed).
    bool push(char c);
    char *line() { return buf_; }

  private:
    char buf_[kSize];
    size_t len_ = 0;
    bool overflow_ = false;
};

struct BtLine {
    enum Kind { kOther, kStatus, kAddress } kind = kOther;
    char word[32] = {};            // status word
    int8_t volume = 0;             // status volume, as the module's byte
    const char *address = nullptr; // points into the parsed line
};

// Reads one upper-case line. A status line counts only when its word and
// its volume both read.
BtLine bt_parse_line(const char *line);
// Bluetooth status for a status word; `current` for words it does not know.
int bt_status_of(const char *word, int current);

} // namespace kvx
#endif
