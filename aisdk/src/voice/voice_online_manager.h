// Online speech recognition: one streamed voice session with the cloud at a
// time. Host audio is gathered into packets for the recognition thread, which
// detects, encodes and sends them; the cloud's answers (voice_online_replies)
// become host events 6000 to 6010, and in full mode also 4000 and 2000.
#ifndef AISDK_VOICE_VOICE_ONLINE_MANAGER_H
#define AISDK_VOICE_VOICE_ONLINE_MANAGER_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "AILClientSDK.h"
#include "core/base_ai_manager.h"
#include "voice/online_recognize_thread.h"
#include "wakeup/wakeup_manager.h"

namespace AISDK {

enum StreamState {
    STREAM_STATE_IDLE = 0,
    STREAM_STATE_RECOGNIZING = 1,
    STREAM_STATE_STOPPING = 2,
    STREAM_STATE_RECOGNIZED = 3,
    STREAM_STATE_THINKING = 4,
};

class VoiceOnlineManager : public BaseAIManager,
                           public IOnlineRecoThreadCallback,
                           public IWakeupRecoThreadCallback {
  public:
    static VoiceOnlineManager *getInstance();
    // Stops and joins the recognition thread of the process-wide manager,
    // when it was built and is not destroyed; the thread never starts again.
    static void shutdownInstance();

    int init();
    int start(void *userData, int userDataLen, int flags);
    int inputVoiceData(char *data, int len);
    int stop();
    int cancel();
    // Also ends a running session first (end reason 1): aisdkRelease.
    void clear() override;
    void onConfigChanged(int key, std::string value) override;

    // The recognition thread.
    int onStreamRecognizeStarted() override;
    int onStreamRecognizeStopped() override;
    int onSendStreamAudioData(std::string &audio) override;
    int onGetStreamRecognizeResult() override;

    // The wake-up thread.
    void onWakeupRecognizeStarted() override;
    void onWakeupRecognizeStopped() override;
    void onWakeupRecognized(std::string &word, int value) override;

    // The cloud's answers (voice_online_replies).
    int onStreamCloudRsp(SmartService::AIResponseV2 &rsp, const std::string &reqId);
    void onCloudRspError(int code, const std::string &reqId, const std::string &detail);
    int printRequestUsedTime(unsigned int reqId, const std::string &detail,
                             const std::vector<SmartService::CostTimeInfo> &costs);
    void updateLastAsrResult(const SmartService::AIASRResponse &asr);

    // 0 to 41 from 16-bit little-endian PCM.
    static int calculateVolume(const char *data, int len);
    static std::vector<int16_t> toPcmData(const char *data, int len);
    static int16_t getInt16_t(const char *data, int len, bool bigEndian);

#ifdef AISDK_TEST_HOOKS
    // Run with a request's id once it is recorded as pending (the session
    // mutex held), and on the reply's thread once its answer or failure has
    // found it pending, before the reply is acted on; empty: nothing.
    static void setRequestRecordedHookForTests(std::function<void(const std::string &reqId)> hook);
    static void setReplyMatchedHookForTests(std::function<void(const std::string &reqId)> hook);
#endif

  private:
    // One streamed voice request, its fields taken under the session mutex
    // together with its id's entry in the pending set.
    struct StreamRequest {
        bool due = false;
        std::string reqId;
        int queryType = 0;
        std::string sessionId;
        std::string audio;
        int order = 0;
        int offset = 0;
        int endType = 0;
        bool fullMode = false; // stream init only
        int sessionCode = 0;   // stream init only
    };
    // An event of the session, raised once the session mutex is released.
    struct Event {
        int cmd;
        std::string data;
        std::string extra;
    };
    class DumpFile {
      public:
        // Opens path "wb+" at the first write; false when it was opened now.
        bool append(const std::string &path, const std::string &bytes);
        void close();

      private:
        struct Closer {
            void operator()(FILE *f) const { fclose(f); }
        };
        std::unique_ptr<FILE, Closer> _file;
    };

    VoiceOnlineManager();
    ~VoiceOnlineManager();

    int checkValid(const std::string &name);
    void resetSessionLocked();
    void closeDumpFilesLocked();
    void appendInternalDumpLocked(const std::string &audio);
    bool canReleaseLocked(int64_t now) const;
    bool canSilTimeoutLocked(int64_t now) const;
    // Takes a request id, records it as pending and snapshots the session.
    StreamRequest prepareRequestLocked(int queryType, const std::string &audio, int order,
                                       int offset, int endType);
    StreamRequest prepareInitRequestLocked();
    // The end-of-audio request of an ended session (state already idle),
    // due only when the cloud has opened the stream.
    StreamRequest stopStreamCloudReqLocked(int reason);
    int initStreamCloudReq(const StreamRequest &request);
    int sendStreamCloudReq(const StreamRequest &request);
    // Sends and counts one audio packet of the session generation; false,
    // with nothing sent, once that session has ended. ret: the send result.
    bool sendAudioPacket(const std::string &payload, uint64_t generation, int &ret);
    // Sends a prepared end-of-audio request; a refusal is only reported.
    void stopStreamCloudReq(const StreamRequest &request);
    void raise(const std::vector<Event> &events, void *userData, int userDataLen);
    // Ends the session of generation after a refused audio or end request.
    int endOnSendFailure(const char *name, const char *prefix, int ret, uint64_t generation);
    int voiceInputVoiceData(int64_t handle, const std::string &in, std::string &out);
    int voiceEncodeVoiceData(int64_t handle, const std::string &in, std::string &out);

    // Answers by session state (voice_online_replies).
    void onRecognizingRsp(SmartService::AIResponseV2 &rsp, unsigned int id, uint64_t generation,
                          bool threadDue, void *userData, int userDataLen);
    void onStoppingRsp(SmartService::AIResponseV2 &rsp, unsigned int id, uint64_t generation,
                       void *userData, int userDataLen);
    void onThinkingRsp(SmartService::AIResponseV2 &rsp, const std::string &reqId, unsigned int id,
                       uint64_t generation, void *userData, int userDataLen);
    // Looks id up among the pending requests, with the session mutex held:
    // false when absent; an answer drops its own id, a failure every id.
    bool matchRequestLocked(unsigned int id, bool dropAll);
    void deliverFinal(SmartService::AIResponseV2 &rsp, uint64_t generation, void *userData,
                      int userDataLen);
    void reqSemanticAndTTSForFullMode(uint64_t generation, void *userData, int userDataLen);
    // Ends the answering session of generation after a refused request.
    void endAnswerOnSendFailure(const char *name, int ret, uint64_t generation, void *userData,
                                int userDataLen);

    const std::string m_name;
    std::atomic<int64_t> m_voiceOnlineHandle;
    std::unique_ptr<OnlineRecognizeThread> m_recoThread;
    std::atomic<bool> m_threadStarted;
    // Settings from the configuration keys, read by several threads.
    std::atomic<int> m_audioPacketSize;
    std::atomic<int> m_vadSilenceTime;
    std::atomic<bool> m_bVolumeReport;
    std::atomic<bool> m_bSaveSpeech;
    std::atomic<bool> m_bLocalVadEnd;

    // Guards the session: every field below and the base's request context.
    // Never held across an exchange with the recognition thread, a cloud
    // request or a host event.
    std::mutex m_sessionMutex;
    uint64_t m_generation; // counts sessions, so late work of an ended one is dropped
    StreamState m_streamState;
    std::string m_sessionId;
    int m_onlineTimeout;
    int m_silenceTimeout;
    int64_t m_releaseRefMs;
    int64_t m_silenceRefMs;
    int64_t m_startMs;
    int64_t m_handStopMs;
    bool m_bFullMode;
    bool m_bSpeechStarted;
    bool m_bTextSeen;
    bool m_bSpeechEnded;
    std::string m_strStreamAudioCache;
    int m_packetCount;
    int m_sentBytes;
    std::string m_recoResult;
    std::string m_strFinalResult;
    int m_ttsChunkIndex;
    std::string m_strAnswerText;
    std::string m_audioFilePrefix;
    DumpFile m_sendAudio;
    DumpFile m_originAudio;
    DumpFile m_internalAudio;

    // Guards m_ReqIds and m_statTimeMap; taken alone or inside m_sessionMutex.
    // Replies match their ids inside m_sessionMutex, so that an id found
    // pending belongs to the session they read.
    std::mutex m_monitor;
    std::set<unsigned int> m_ReqIds;
    std::map<unsigned int, int64_t> m_statTimeMap;
};

} // namespace AISDK

#endif
