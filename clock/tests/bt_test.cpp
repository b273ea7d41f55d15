// Bluetooth module over a pseudo-terminal: the test plays the module on the
// master side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "chronelume.h"
#include "kvx_autoctrl.h"
#include "kvx_bt.h"
#include "kvx_main.h"
#include "kvx_player.h"
#include "kvx_storage.h"
#include "player_sim.h"
#include "testsupport/clock_pump.h"
#include "testsupport/tempdir.h"
#include "testsupport/virtual_clock.h"
#include "testsupport/wait_real.h"
#include "zu_sim.h"

using testsupport::ClockPump;
using testsupport::wait_until_real;

namespace {

// The address arrives on the receive thread while the test reads it from its own.
std::mutex g_address_mutex;
std::string g_address; // guarded by g_address_mutex

int note_address(const char *address)
{
    std::lock_guard<std::mutex> lock(g_address_mutex);
    g_address = address;
    return 0;
}

// The stored line is cut to the buffer: AT+STATUS=DISCONNECT,3 comes back as its first 19
// characters, AT+STATUS=DISCONNEC. Expected texts must be written in that cut form.
std::string last_line()
{
    char line[KVX_BT_LAST_LINE_SIZE] = "";
    get_cmd_str(line);
    return line;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Each matching open adds one. The count runs from the reset in SetUp, so it is a total for the
// test and not for a single line.
int prompts(const std::string &name)
{
    int n = 0;
    for (const auto &c : player_sim::calls_named("AudioPlayer::Open"))
        n += c.args.find("/sys/" + name + ".mp3") != std::string::npos;
    return n;
}

class BtTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        static testsupport::TempDir data; // the settings load once per process
        kvx::set_data_dir(data.path());
        KVX_Clock_Init();
        // The player is shut down before the simulators are reset and started again after them, so
        // it begins each test on an empty record.
        KVX_Player_Deinit();
        player_sim::reset();
        zu_sim::reset();
        zu_sim::start_recording();
        KVX_Clock_StatusBt_TmpSet(0);
        KVX_Clock_Sys_Voice_Mute_Set(SYS_MUTE_ON, 9);
        KVX_Player_Init();

        // The test keeps the master side, while the clock opens the slave by its path, as it would
        // a serial port. O_NOCTTY keeps the pair from becoming the controlling terminal of the
        // test process.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(0, grantpt(master_));
        ASSERT_EQ(0, unlockpt(master_));
        // ptsname may return a static buffer, so the path is copied at once.
        const std::string slave = ptsname(master_);
        // Held open so the line stays up between the clock's opens.
        slave_ = open(slave.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        kvx::BtSettings s;
        s.device = slave;
        kvx::set_bt_settings(s);
    }

    // The receiver is joined first, because it uses the device, the callback and the player that
    // are taken away after it.
    void TearDown() override
    {
        stop_receiver();
        kvx::set_bt_settings(kvx::BtSettings());
        QO_Bt_SetCallback(nullptr);
        close(slave_);
        close(master_);
        KVX_Player_Deinit();
    }

    // The run flag must be up before the thread starts, as lowering it is what ends the thread.
    // Old output is cleared first, so the AT+VER waited for below belongs to this start.
    void start_receiver()
    {
        written_.clear();
        g_chronelume_thread_run_flag = 1;
        ASSERT_EQ(0, pthread_create(&receiver_, nullptr, QO_Bt_Recv, nullptr));
        // Set only after the thread exists, so stop_receiver never joins an invalid id.
        receiving_ = true;
        // The thread asks for the state twice and the version once.
        ASSERT_TRUE(
            wait_until_real([&] { return read_written().find("AT+VER") != std::string::npos; }));
    }

    // Returns the thread's exit value, or null if none is running. A test can therefore stop the
    // receiver itself and TearDown can call this again.
    void *stop_receiver()
    {
        void *result = nullptr;
        if (receiving_) {
            g_chronelume_thread_run_flag = 0;
            pthread_join(receiver_, &result);
            receiving_ = false;
        }
        return result;
    }

    // Plays the module: one line, then waits until the clock has read it.
    void module_says(const std::string &line, const std::string &seen_as)
    {
        ASSERT_EQ(static_cast<ssize_t>(line.size()), write(master_, line.data(), line.size()));
        // Only the stored text is compared, so two lines in a row need different texts: with equal
        // ones the wait would be over before the second was read.
        ASSERT_TRUE(wait_until_real([&] { return last_line() == seen_as; })) << line;
    }

    // Waits until the clock has handled every line sent before: the lines
    // are handled in order, and the stored copy of a line comes before its
    // effects.
    void module_done()
    {
        // The number makes each mark unique, so an older one cannot satisfy the wait. It is in
        // capitals because the clock stores lines that way.
        const std::string mark = "SYNC" + std::to_string(++syncs_);
        module_says(mark + "\n", mark);
    }

    // Everything the clock wrote so far (accumulated).
    std::string read_written()
    {
        for (;;) {
            // A timeout of 0 takes only what has already arrived; without the poll, the read would
            // block on an empty line. Text piles up in written_ until a caller clears it.
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0)
                break;
            char buf[256];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            written_.append(buf, static_cast<size_t>(n));
        }
        return written_;
    }

    testsupport::VirtualClock clock{1700000000};
    int master_ = -1;
    int slave_ = -1;
    pthread_t receiver_{};
    bool receiving_ = false;
    std::string written_;
    int syncs_ = 0;
};

} // namespace

TEST_F(BtTest, StatusLinesSetTheBluetoothStatusAndVolume)
{
    ClockPump pump(clock);
    start_receiver();
    QO_Bt_SetCallback(note_address);
    // The cases build on each other: status, volume and both prompt counts carry over from one to
    // the next, so their order matters. A volume that does not read drops the whole line, leaving
    // status 1 and volume 6, while an unknown word still passes its volume on. The overlong line
    // takes the PLAY,1 glued to its end with it, and only the PREV after the line feed counts.
    struct Case {
        const char *what;
        std::string line;
        const char *seen_as; // the stored last line
        int status, volume;
        int paired, disconnected; // prompts played so far
    } cases[] = {
        {"lower case play", "at+status=play,12\n", "AT+STATUS=PLAY,12", 2, 12, 0, 0},
        {"pause, carriage return kept", "AT+STATUS=PAUSE,9\r\n", "AT+STATUS=PAUSE,9\r", 3, 9, 0, 0},
        {"connect", "AT+STATUS=CONNECT,5\n", "AT+STATUS=CONNECT,5", 1, 5, 1, 0},
        {"connect again: no second prompt", "AT+STATUS=CONNECT,6\n", "AT+STATUS=CONNECT,6", 1, 6, 1,
         0},
        {"volume that does not read", "AT+STATUS=PLAY,x\n", "AT+STATUS=PLAY,X", 1, 6, 1, 0},
        {"unknown word keeps the status", "AT+STATUS=BUSY,7\n", "AT+STATUS=BUSY,7", 1, 7, 1, 0},
        {"next", "AT+STATUS=NEXT,8\n", "AT+STATUS=NEXT,8", 2, 8, 1, 0},
        {"disconnect", "AT+STATUS=DISCONNECT,3\n", "AT+STATUS=DISCONNEC", 0, 3, 1, 1},
        {"pair", "AT+STATUS=PAIR,4\n", "AT+STATUS=PAIR,4", 0, 4, 1, 1},
        {"600 bytes without a line feed are dropped",
         std::string(600, 'A') + "AT+STATUS=PLAY,1\nAT+STATUS=PREV,11\n", "AT+STATUS=PREV,11", 2,
         11, 1, 1},
        {"other lines only stored", "OK\n", "OK", 2, 11, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        module_says(c.line, c.seen_as);
        module_done();
        EXPECT_EQ(c.status, KVX_Clock_StatusBt_Get());
        EXPECT_EQ(c.volume, KVX_Clock_BtVolume_Get());
        EXPECT_EQ(c.paired, prompts("set_bt_paired"));
        EXPECT_EQ(c.disconnected, prompts("set_bt_disconnected"));
    }

    module_says("AT+ADDRESS=00:1a:7d\n", "AT+ADDRESS=00:1A:7D");
    module_done();
    std::lock_guard<std::mutex> lock(g_address_mutex);
    // The callback gets only the part after the equals sign, already in capitals and without the
    // line feed.
    EXPECT_EQ("00:1A:7D", g_address);
}

TEST_F(BtTest, AtNightTheModuleChangesQuietly)
{
    ClockPump pump(clock);
    start_receiver();
    force_sleep = 1;
    module_says("AT+STATUS=CONNECT,5\n", "AT+STATUS=CONNECT,5");
    module_says("AT+STATUS=DISCONNECT,4\n", "AT+STATUS=DISCONNEC");
    // Both lines must be handled before the night flag goes down, or a late one would be treated
    // as by day and could play its prompt.
    module_done();
    force_sleep = 0;
    // Only the prompts are held back at night; the status still follows the module.
    EXPECT_EQ(0, KVX_Clock_StatusBt_Get());
    EXPECT_EQ(0, prompts("set_bt_paired"));
    EXPECT_EQ(0, prompts("set_bt_disconnected"));
}

TEST_F(BtTest, AStatusChangeHandsTheSpeakerOver)
{
    ClockPump pump(clock);
    start_receiver();
    module_says("AT+STATUS=PLAY,10\n", "AT+STATUS=PLAY,10");
    module_done();
    // The player's own status moves along with the module's, from playing here to paused below.
    EXPECT_EQ(KVX_PLAYER_BT_PLAYING, KVX_Player_GetStatus());
    EXPECT_FALSE(zu_sim::calls_named("ZU_SetBtPlay").empty());
    module_says("AT+STATUS=PAUSE,10\n", "AT+STATUS=PAUSE,10");
    module_done();
    EXPECT_EQ(KVX_PLAYER_BT_PAUSED, KVX_Player_GetStatus());
}

TEST_F(BtTest, ThreadRestoresTheLineSettingsAndEndsWithOne)
{
    termios before{};
    ASSERT_EQ(0, tcgetattr(slave_, &before));
    // A precondition: if canonical mode were off already, the comparison at the end could not tell
    // a restored line from an untouched one.
    ASSERT_NE(0u, before.c_lflag & ICANON);
    ClockPump pump(clock);
    start_receiver();
    termios during{};
    // The settings belong to the terminal and not to a descriptor, so slave_ shows what the thread
    // set through its own open.
    ASSERT_EQ(0, tcgetattr(slave_, &during));
    EXPECT_EQ(0u, during.c_lflag & (ICANON | ECHO));
    // With VMIN 0 and VTIME 5 a read gives up after half a second without data, which lets the
    // thread look at its run flag on a silent line.
    EXPECT_EQ(5, during.c_cc[VTIME]);
    EXPECT_EQ(0, during.c_cc[VMIN]);
    EXPECT_EQ(B115200, cfgetispeed(&during));
    // The join inside makes sure that the settings have been put back before they are read again.
    EXPECT_EQ(reinterpret_cast<void *>(1), stop_receiver());
    termios after{};
    ASSERT_EQ(0, tcgetattr(slave_, &after));
    EXPECT_EQ(before.c_lflag, after.c_lflag);

    kvx::BtSettings s;
    s.device = "/nonexistent/ttyS2";
    kvx::set_bt_settings(s);
    g_chronelume_thread_run_flag = 1;
    // Called directly, without a thread: the device cannot be opened, so it returns at once. The
    // run flag is up, so the -1 comes from the failed open.
    EXPECT_EQ(reinterpret_cast<void *>(-1), QO_Bt_Recv(nullptr));
    g_chronelume_thread_run_flag = 0;
}

TEST_F(BtTest, CommandsAreWrittenAsTheModuleReadsThem)
{
    // A volume is sent as two digits, 7 as 07, and 30 is the highest accepted. Values outside the
    // range and unknown commands give -1 and write nothing.
    struct Case {
        int command, volume;
        int result;
        const char *written;
    } cases[] = {
        {AT_CMD_VOL, 7, 0, "AT+VOL=07"},
        {AT_CMD_VOL, 30, 0, "AT+VOL=30"},
        {AT_CMD_VOL, 31, -1, ""},
        {AT_CMD_VOL, -1, -1, ""},
        {AT_CMD_DISCONNECT, 0, 0, "AT+DISCONNECT"},
        {AT_CMD_STATUS, 0, 0, "AT+STATUS"},
        {AT_CMD_RESET, 0, 0, "AT+RESET"},
        {AT_CMD_NAME, 0, 0, "AT+NAME"},
        {AT_CMD_VER, 0, 0, "AT+VER"},
        {13, 0, -1, ""},
        {-1, 0, -1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        written_.clear();
        EXPECT_EQ(c.result, QO_Bt_Send(c.command, c.volume));
        // The whole output is compared, so this also fixes that a command goes out without a line
        // end. No receive thread runs here that could add its own requests.
        EXPECT_EQ(c.written, read_written());
    }
    kvx::BtSettings s;
    s.device = "/nonexistent/ttyS2";
    kvx::set_bt_settings(s);
    EXPECT_EQ(-1, QO_Bt_Send(AT_CMD_STATUS, 0));
    EXPECT_EQ(-1, get_cmd_str(nullptr));
}

TEST_F(BtTest, PlaybackCommandsAreSentAgainUntilTheModuleConfirms)
{
    ClockPump pump(clock);
    struct Case {
        const char *what;
        std::string line, seen_as; // the module's last line before the send
        int command;
        // Total writes: the first send plus five repeats makes 6. Only a status line naming
        // another state causes repeats; a last line such as OK does not, and PLAY does not count
        // as confirming NEXT.
        size_t writes;
    } cases[] = {
        {"play answered by pause: five more", "AT+STATUS=PAUSE,10\n", "AT+STATUS=PAUSE,10",
         AT_CMD_PLAY, 6},
        {"play confirmed", "AT+STATUS=PLAY,10\n", "AT+STATUS=PLAY,10", AT_CMD_PLAY, 1},
        {"no status line: no retry", "OK\n", "OK", AT_CMD_PLAY, 1},
        {"pause confirmed", "AT+STATUS=PAUSE,10\n", "AT+STATUS=PAUSE,10", AT_CMD_PAUSE, 1},
        {"next answered by play", "AT+STATUS=PLAY,10\n", "AT+STATUS=PLAY,10", AT_CMD_NEXT, 6},
    };
    // Indexed by the command value at the end of the loop, so the order must match AT_CMD_PLAY,
    // AT_CMD_PAUSE and AT_CMD_NEXT.
    const char *texts[] = {"AT+PLAY", "AT+PAUSE", "AT+NEXT"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The receive thread stores the line; the send then reads it alone.
        start_receiver();
        module_says(c.line, c.seen_as);
        stop_receiver();
        // Drains what the thread wrote at its start before the text is cleared. The other way
        // round, those requests would turn up in the output read after the send.
        read_written();
        written_.clear();
        auto sent = std::async(std::launch::async, [&] { return QO_Bt_Send(c.command, 0); });
        ASSERT_EQ(std::future_status::ready, sent.wait_for(std::chrono::seconds(60)));
        EXPECT_EQ(0, sent.get());
        EXPECT_EQ(c.writes, count(read_written(), texts[c.command]));
    }
}
