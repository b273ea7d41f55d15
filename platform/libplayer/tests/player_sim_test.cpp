/*
 * Checks that the substitute player library reports what it was told to and records what it was
 * asked. All tests share the library's single global state, so each one begins with
 * player_sim::reset() before it creates a player. They then script results or states through
 * player_sim, drive the player classes as the device code would, and compare return values, flags
 * and recorded calls. The end of a sound has to be triggered with finish_audio(), and its callback
 * awaited with wait_callbacks() before its effects are read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "player.h"
#include "player_sim.h"
#include "testsupport/tempdir.h"

namespace {

std::atomic<int> g_done_count{0};
// Not atomic, so it may only be read after wait_callbacks has returned true; the mutex inside then
// orders the write before the read.
std::thread::id g_done_thread;
void on_done()
{
    g_done_thread = std::this_thread::get_id();
    ++g_done_count;
}

TEST(PlayerSim, DoneCallbackRunsOnceOnALibraryThread)
{
    player_sim::reset();
    g_done_count = 0;
    AudioPlayer audio;
    ASSERT_EQ(0, audio.Open("/data/sys/set_save.mp3"));
    ASSERT_EQ(0, audio.Start(on_done));
    EXPECT_TRUE(audio.IsRun());
    EXPECT_TRUE(player_sim::finish_audio());
    EXPECT_FALSE(player_sim::finish_audio()); // only once
    ASSERT_TRUE(player_sim::wait_callbacks(10000));
    EXPECT_EQ(1, g_done_count.load());
    // A different thread id shows that finish_audio did not simply call the function itself.
    EXPECT_NE(std::this_thread::get_id(), g_done_thread);
    EXPECT_FALSE(audio.IsRun());
}

TEST(PlayerSim, CloseDropsThePendingCallback)
{
    player_sim::reset();
    AudioPlayer audio;
    audio.Start(on_done);
    audio.Close();
    // Close cleared the callback, so there is nothing left to run and the result is false.
    EXPECT_FALSE(player_sim::finish_audio());
}

TEST(PlayerSim, ScriptedResultsAndStates)
{
    player_sim::reset();
    player_sim::set_open_result(-1);
    player_sim::set_start_result(-2);
    AudioPlayer audio;
    EXPECT_EQ(-1, audio.Open("x"));
    EXPECT_EQ(-2, audio.Start(nullptr));
    // The failed Start must not have set the player running.
    EXPECT_FALSE(audio.IsRun());
    player_sim::set_audio_running(true);
    EXPECT_TRUE(audio.IsRun());

    MusicPlayer music;
    music.Add("/data/sys/121.mp3", nullptr);
    music.Play();
    EXPECT_TRUE(music.IsPlay());
    music.Pause();
    EXPECT_FALSE(music.IsPlay());
    player_sim::set_music_playing(true);
    EXPECT_TRUE(music.IsPlay());
    EXPECT_EQ(std::vector<std::string>{"/data/sys/121.mp3"}, player_sim::play_list());
    auto adds = player_sim::calls_named("MusicPlayer::Add");
    ASSERT_EQ(1u, adds.size());
    EXPECT_EQ("/data/sys/121.mp3,null", adds[0].args);
}

TEST(PlayerSim, DecoderStreamGoesToTheFile)
{
    player_sim::reset();
    testsupport::TempDir dir;
    std::string path = dir.path() + "/stream.bin";
    player_sim::set_decode_file(path);
    DecodePlayer decoder;
    unsigned char chunk1[] = {1, 2, 3};
    unsigned char chunk2[] = {4, 5};
    // Refused, so these bytes must not show up in the file compared below.
    EXPECT_EQ(-1, decoder.Write(chunk1, 3)); // not initialised
    ASSERT_EQ(0, decoder.Init(AV_CODEC_ID_MP3, 16000, 1, 16, nullptr, 0, AV_SAMPLE_FMT_S16));
    EXPECT_EQ(0, decoder.Write(chunk1, 3));
    EXPECT_EQ(0, decoder.Write(chunk2, 2));
    decoder.UnInit();
    // The length is given explicitly; the two chunks must follow each other without a gap and
    // without the refused write.
    EXPECT_EQ(std::string("\x01\x02\x03\x04\x05", 5), dir.read("stream.bin"));
    // 86017 is 0x15001, the MP3 codec, and the last 1 is the S16 sample format.
    EXPECT_EQ("86017,16000,1,16,null,0,1", player_sim::calls_named("DecodePlayer::Init")[0].args);
}

TEST(PlayerSim, OutputChannelKeepsTheVolume)
{
    player_sim::reset();
    EXPECT_FLOAT_EQ(1.0f, AudioOutChannel::GetVolume());
    AudioOutChannel::SetVolume(0.35f);
    EXPECT_FLOAT_EQ(0.35f, AudioOutChannel::GetVolume());
    EXPECT_EQ("0.350", player_sim::calls_named("AudioOutChannel::SetVolume")[0].args);
}

} // namespace
