/*
 * Carries commands to the Bluetooth module and its answers back. Bytes read by the receive thread
 * gather in a BtLineBuffer; each finished line is saved as the last line, then parsed into an
 * address callback or a status and volume update. QO_Bt_Send opens the port anew for each command
 * and relies on the line settings made by QO_Bt_Recv. The two sides meet in g_last_line: a
 * playback command is confirmed by reading it, so confirmation needs the receive thread to be
 * running.
 */
#include "kvx_bt.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>

#include "chronelume.h"
#include "kvx_autoctrl.h"
#include "kvx_fd.h"
#include "kvx_guarded.h"
#include "kvx_main.h"
#include "kvx_player.h"
#include "kvx_time.h"

extern "C" {
// Null until a callback is set; handle_line drops address lines while it is null.
std::atomic<QO_Bt_Callback_t> g_QO_Bt_Callback{nullptr};
}

namespace {

constexpr const char *kStatusPrefix = "AT+STATUS=";
constexpr const char *kAddressPrefix = "AT+ADDRESS=";
constexpr size_t kMaxWrite = 50;
// With kConfirmWaitMs this lets a playback command hold its caller for about 6 s (5 x 1200 ms).
constexpr int kConfirmTries = 5;
constexpr int64_t kConfirmWaitMs = 1200;
constexpr int kMaxVolume = 30;

struct Command {
    const char *text;
    const char *log; // with the command text for %s
};

// Indexed by at_cmd_e, so the row order must match the enum. Each log is a printf format taking
// exactly one string. The volume row's text is not sent from here: QO_Bt_Send formats that command
// itself.
const Command kCommands[] = {
    {"AT+PLAY", "Send Play CMD %s TO Bluetooth set\n"},
    {"AT+PAUSE", "Send Play CMD %s TO Bluetooth set\n"},
    {"AT+NEXT", "Send Play Next song CMD %s TO Bluetooth set\n"},
    {"AT+PREV", "Send Play Previous song CMD %s TO Bluetooth set\n"},
    {"AT+STATUS", "Send get BT status CMD %s TO Bluetooth set\n"},
    {"AT+DISCONNECT", "Send DISCONNECT CMD %s TO Bluetooth set\n"},
    {"AT+CONNECT", "Send CONNECT CMD %s TO Bluetooth set\n"},
    {"AT+REMATCH", "Send REMATCH CMD %s TO Bluetooth set\n"},
    {"AT+VOL=%02d", "Send VOLUME CMD %s TO Bluetooth set\n"},
    {"AT+ADDRESS", "Send ADDRESS CMD %s TO Bluetooth set\n"},
    {"AT+NAME", "Send ADDRESS CMD %s TO Bluetooth set\n"},
    {"AT+VER", "Send VER CMD %s TO Bluetooth set\n"},
    {"AT+RESET", "Send RESET CMD %s TO Bluetooth set\n"},
};
constexpr int kCommandCount = sizeof kCommands / sizeof kCommands[0];

// Outlives the exit handlers: a thread that is never joined may still read it.
kvx::Guarded<kvx::BtSettings> &held_settings()
{
    static auto *held = new kvx::Guarded<kvx::BtSettings>;
    return *held;
}

std::mutex g_last_mutex;
char g_last_line[KVX_BT_LAST_LINE_SIZE]; // guarded by g_last_mutex

// The device name is read at each open, so a changed setting reaches the next command, while the
// receive thread stays on the port it opened. O_NOCTTY keeps the port from becoming the process's
// controlling terminal.
int open_port()
{
    return ::open(kvx::bt_settings().device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

int serial_write(int fd, const char *text)
{
    size_t len = strnlen(text, kMaxWrite);
    printf("str: %s \n", text);
    printf("len: %d \n", static_cast<int>(len));
    ssize_t ret = ::write(fd, text, len);
    printf("ret: %d \n", static_cast<int>(ret));
    if (ret < 0) {
        printf("serial send err:%s\n", strerror(errno));
        return -1;
    }
    return 0;
}

// Sleeps `ms` in short steps, ending early when the clock stops.
void sleep_while_running(int64_t ms)
{
    // The flag is tested before each step, so a stop is noticed after about 100 ms, not after the
    // whole wait.
    for (int64_t left = ms; left > 0 && g_chronelume_thread_run_flag; left -= 100)
        kvx::sleep_ms(left < 100 ? left : 100);
}

void handle_line(char *line)
{
    printf("\33[1;33mBT:%s\33[0m\r\n", line);
    {
        std::lock_guard<std::mutex> lock(g_last_mutex);
        // Cut to 19 characters, which still holds a whole playback status such as
        // "AT+STATUS=PAUSE". Saved before parsing, so a waiting QO_Bt_Send sees it whatever kind
        // of line it is.
        snprintf(g_last_line, sizeof g_last_line, "%s", line);
    }
    const kvx::BtLine parsed = kvx::bt_parse_line(line);
    if (parsed.kind == kvx::BtLine::kAddress) {
        // Loaded once, so the pointer tested is the pointer called even if it is replaced
        // meanwhile. The address lies in the line buffer and is overwritten by the next line, so a
        // callback that keeps it must copy it.
        QO_Bt_Callback_t callback = g_QO_Bt_Callback.load();
        if (callback)
            callback(parsed.address);
        return;
    }
    if (parsed.kind != kvx::BtLine::kStatus)
        return;
    const int current = KVX_Clock_StatusBt_Get();
    const char *prompt = nullptr;
    int status;
    // Prompts sound on a change only. CONNECT while playing (2) gives status 1 and a prompt; a
    // repeated CONNECT falls through to bt_status_of, which gives 1 again without one.
    if (strcmp(parsed.word, "CONNECT") == 0 && current != KVX_BT_CONNECTED) {
        status = KVX_BT_CONNECTED;
        prompt = "set_bt_paired";
    } else if (strcmp(parsed.word, "DISCONNECT") == 0 && current != KVX_BT_DISCONNECTED) {
        status = KVX_BT_DISCONNECTED;
        prompt = "set_bt_disconnected";
    } else {
        status = kvx::bt_status_of(parsed.word, current);
    }
    printf("\33[1;33mBT STATUS:%d, VOL:%d\33[0m\r\n", status, parsed.volume);
    KVX_Clock_StatusBt_Set(status, KVC_SRC_KEY);
    KVX_Clock_BtVolume_Set(parsed.volume, KVC_SRC_KEY);
    // The status change is stored at night too; only the spoken prompt is held back.
    if (prompt && !KVX_GetSleepTimeFlag())
        KVX_Player_PlaySys_By_Mute(prompt);
}

// Reads a signed decimal the way "%hhd" does: blanks, a sign, digits; the
// value kept as the module's byte.
bool scan_volume(const char *p, int8_t &out)
{
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    if (!isdigit(static_cast<unsigned char>(*p)))
        return false;
    long value = 0;
    // The bound leaves room for one more digit, so value * 10 + 9 cannot overflow; longer numbers
    // stick at LONG_MAX.
    for (; isdigit(static_cast<unsigned char>(*p)); ++p)
        value = value > (LONG_MAX - 9) / 10 ? LONG_MAX : value * 10 + (*p - '0');
    // Negated as unsigned, where wrapping is defined, and then cut to eight bits: "-1" stays -1,
    // "200" becomes -56 and "300" becomes 44.
    unsigned long bits =
        negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    out = static_cast<int8_t>(static_cast<uint8_t>(bits & 0xFF));
    return true;
}

} // namespace

namespace kvx {

BtSettings bt_settings()
{
    return held_settings().get();
}

void set_bt_settings(const BtSettings &value)
{
    held_settings().set(value);
}

bool BtLineBuffer::push(char c)
{
    if (c == '\n') {
        bool whole = !overflow_;
        // There is room for the terminator because len_ never passes kSize - 1. An empty line is
        // also reported, as an empty string.
        buf_[len_] = '\0';
        len_ = 0;
        overflow_ = false;
        return whole;
    }
    if (overflow_)
        return false;
    // A line may hold 511 characters; the next one starts the overflow state, in which everything
    // up to the line feed is ignored.
    if (len_ + 1 >= kSize) {
        overflow_ = true;
        len_ = 0;
        return false;
    }
    // Upper case lets the parser compare prefixes and words exactly. The cast matters because
    // toupper is undefined for negative char values.
    buf_[len_++] = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return false;
}

BtLine bt_parse_line(const char *line)
{
    BtLine out;
    if (!line)
        return out;
    // The prefix may stand anywhere in the line, so stray bytes before it do no harm. Address is
    // tested first and wins if both prefixes occur.
    if (const char *address = strstr(line, kAddressPrefix)) {
        out.kind = BtLine::kAddress;
        out.address = address + strlen(kAddressPrefix);
        return out;
    }
    const char *status = strstr(line, kStatusPrefix);
    if (!status)
        return out;
    const char *word = status + strlen(kStatusPrefix);
    const char *comma = strchr(word, ',');
    // "AT+STATUS=PLAY,15" gives the word PLAY (length 4) and volume 15. Without a comma the length
    // is 0 and the line stays kOther, as it does for a word over 31 characters.
    size_t len = comma ? static_cast<size_t>(comma - word) : 0;
    if (len == 0 || len >= sizeof out.word)
        return out;
    if (!scan_volume(comma + 1, out.volume))
        return out;
    memcpy(out.word, word, len);
    out.word[len] = '\0';
    out.kind = BtLine::kStatus;
    return out;
}

int bt_status_of(const char *word, int current)
{
    static const struct {
        const char *word;
        int status;
    } kWords[] = {
        {"PLAY", KVX_BT_PLAYING},      {"NEXT", KVX_BT_PLAYING},
        {"PREV", KVX_BT_PLAYING},      {"PAUSE", KVX_BT_PAUSED},
        {"CONNECT", KVX_BT_CONNECTED}, {"DISCONNECT", KVX_BT_DISCONNECTED},
        {"PAIR", KVX_BT_DISCONNECTED},
    };
    // Whole words are compared, so CONNECT does not match inside DISCONNECT.
    for (const auto &w : kWords)
        if (strcmp(word, w.word) == 0)
            return w.status;
    return current;
}

} // namespace kvx

extern "C" {

int QO_Bt_Send(int command, int volume)
{
    // Must come before any use of kCommands, which is indexed by this value.
    if (command < 0 || command >= kCommandCount) {
        puts("Error, invalid CMD to bluetooth");
        return -1;
    }
    if (command == AT_CMD_VOL && (volume < 0 || volume > kMaxVolume)) {
        puts("Error, vol value should set between 0 and 30, CMD send to BT ng");
        return -1;
    }
    char text[kMaxWrite + 1];
    if (command == AT_CMD_VOL)
        snprintf(text, sizeof text, "AT+VOL=%02d", volume);
    else
        snprintf(text, sizeof text, "%s", kCommands[command].text);
    printf(kCommands[command].log, text);

    kvx::UniqueFd port(open_port());
    if (port.get() < 0) {
        printf("Open device file err:%s\n", strerror(errno));
        printf("serial init err:%s\n", strerror(errno));
        return -1;
    }
    int rc = serial_write(port.get(), text);
    // Relies on the four playback commands being first in the enum. Everything after AT_CMD_PREV
    // is sent once and not confirmed.
    if (rc != 0 || command > AT_CMD_PREV)
        return rc;

    // Playback commands are confirmed by the module's next status line; the
    // module drops some, so the command goes out again.
    const char *word = text + 3;
    // For "AT+PAUSE" the word is PAUSE: a last line "AT+STATUS=PAUSE,1" ends the loop,
    // "AT+STATUS=PLAY,1" sends the command again. After five mismatches it has gone out six times,
    // and the result is still that of the last write. Do not send playback commands from the
    // receive thread: the last line cannot change while that thread waits here.
    for (int i = 0; i < kConfirmTries; ++i) {
        kvx::sleep_ms(kConfirmWaitMs);
        char last[KVX_BT_LAST_LINE_SIZE];
        get_cmd_str(last);
        const char *reported = strstr(last, kStatusPrefix);
        if (!reported)
            break;
        reported += strlen(kStatusPrefix);
        printf("send cmd index:%s, recv cmd index:%s.\n", word, reported);
        // Compares only the length of the word, so the volume after the comma plays no part.
        if (strncmp(reported, word, strlen(word)) == 0)
            break;
        rc = serial_write(port.get(), text);
        if (rc != 0)
            break;
    }
    return rc;
}

void *QO_Bt_Recv(void *)
{
    prctl(PR_SET_NAME, "QO_Bt_Recv", 0, 0, 0);
    kvx::UniqueFd port(open_port());
    if (port.get() < 0) {
        puts("err: can't open serial port!");
        return reinterpret_cast<void *>(static_cast<intptr_t>(-1));
    }
    termios kept{};
    const bool have_kept = tcgetattr(port.get(), &kept) == 0;
    termios raw = kept;
    // Bytes arrive as they come, without line editing or signal characters, and are not echoed
    // back to the module.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ISIG);
    // Replaces all input flags, which also turns off carriage return translation and software flow
    // control.
    raw.c_iflag = IGNPAR;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    raw.c_cflag |= CS8 | CREAD | CLOCAL;
    cfsetispeed(&raw, B115200);
    cfsetospeed(&raw, B115200);
    raw.c_cc[VTIME] = 5; // a read waits at most 0.5 s for the first byte
    raw.c_cc[VMIN] = 0;
    tcflush(port.get(), TCIFLUSH);
    tcsetattr(port.get(), TCSANOW, &raw);

    // Nothing is read during these waits; answers stay in the port's input queue until the loop
    // below starts. The commands sent here are not confirmed ones, so they do not block on this
    // thread's own reading.
    sleep_while_running(3000);
    QO_Bt_Send(AT_CMD_STATUS, 0);
    sleep_while_running(1000);
    QO_Bt_Send(AT_CMD_STATUS, 0);
    sleep_while_running(1000);
    QO_Bt_Send(AT_CMD_VER, 0);

    kvx::BtLineBuffer lines;
    while (g_chronelume_thread_run_flag) {
        kvx::sleep_ms(10);
        char c;
        // Ends when no byte came for 0.5 s or the read failed. The run flag is tested only then,
        // so a stop takes effect once the module pauses.
        while (::read(port.get(), &c, 1) == 1) {
            if (lines.push(c))
                handle_line(lines.line());
        }
    }
    if (have_kept)
        tcsetattr(port.get(), TCSANOW, &kept);
    return reinterpret_cast<void *>(static_cast<intptr_t>(1));
}

int QO_Bt_SetCallback(QO_Bt_Callback_t callback)
{
    g_QO_Bt_Callback = callback;
    return 0;
}

int get_cmd_str(char *dst)
{
    if (!dst) {
        puts("the parameter is NULL.");
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_last_mutex);
    // Copies the full buffer, so dst must have all KVX_BT_LAST_LINE_SIZE bytes. Before the first
    // line it yields an empty string.
    memcpy(dst, g_last_line, sizeof g_last_line);
    return 0;
}

} // extern "C"
