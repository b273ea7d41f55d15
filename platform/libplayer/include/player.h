// The board's player library: prompts and URLs, play lists, a stream decoder
// for the assistant's speech, and the output channel's volume. On the host
// this is a substitute that records what it is asked (see player_sim.h).
#pragma once

// Codec and sample-format numbers as the decoder's codec library counts them.
enum AVCodecID {
    AV_CODEC_ID_NONE = 0,
    AV_CODEC_ID_PCM_S16LE = 0x10000,
    AV_CODEC_ID_MP3 = 0x15001,
    AV_CODEC_ID_VORBIS = 0x15005,
};

enum AVSampleFormat {
    AV_SAMPLE_FMT_NONE = -1,
    AV_SAMPLE_FMT_U8 = 0,
    AV_SAMPLE_FMT_S16 = 1,
};

// One sound at a time: a file path or a URL.
class AudioPlayer {
  public:
    AudioPlayer();
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer &) = delete;
    AudioPlayer &operator=(const AudioPlayer &) = delete;

    int Open(char const *source);
    // `done` (may be null) runs once, on a thread of the library, when the
    // sound ends.
    int Start(void (*done)());
    int Pause();
    int Close();
    bool IsRun();
};

// A play list.
class MusicPlayer {
  public:
    MusicPlayer();
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer &) = delete;
    MusicPlayer &operator=(const MusicPlayer &) = delete;

    int Add(char const *source, char const *title);
    int setPlayListMode(int mode);
    int Play();
    int Pause();
    int Next();
    int Last();
    int Clear();
    int Close();
    bool IsPlay();
    void RegisterReportCallback(void (*report)(char const *, char const *, int, long long));
};

// Decodes a stream written in chunks and plays it.
class DecodePlayer {
  public:
    DecodePlayer();
    ~DecodePlayer();
    DecodePlayer(const DecodePlayer &) = delete;
    DecodePlayer &operator=(const DecodePlayer &) = delete;

    int Init(AVCodecID codec, unsigned sample_rate, unsigned channels, int bits,
             unsigned char *extra, int extra_size, AVSampleFormat format);
    int Write(unsigned char *data, int size);
    int UnInit();
};

// The sound card's output channel; volume 0.0 .. 1.0.
class AudioOutChannel {
  public:
    static int SetVolume(float volume);
    static float GetVolume();
};
