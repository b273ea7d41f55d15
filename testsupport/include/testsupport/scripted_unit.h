// A media SDK unit served outside the system (encoder, video processing,
// shadow), scripted by a test: registered on the in-process dispatcher as
// "/dev/zu_<name>", it records every call and answers each command as told
// (by default 0, the record left as it came).
#pragma once

#include "zu_defs.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zvtest {

class ScriptedUnit {
  public:
    struct Call {
        ZU_U32 cmd;
        std::vector<uint8_t> record; // as it arrived
    };
    // Answers one command: may rewrite the record, returns the result.
    using Reply = std::function<int(ZU_U32 cmd, std::vector<uint8_t> &record)>;

    ScriptedUnit(const std::string &name, unsigned int command_count);
    ~ScriptedUnit();
    ScriptedUnit(const ScriptedUnit &) = delete;
    ScriptedUnit &operator=(const ScriptedUnit &) = delete;

    // How command `nr` is answered from now on.
    void on(ZU_U32 nr, Reply reply);
    // Command `nr` answers `result` and leaves the record alone.
    void answer(ZU_U32 nr, int result);

    std::vector<Call> calls() const;
    void clear_calls();
    int opens() const;
    int releases() const;

  private:
    static int serve(void *self, unsigned int cmd, void *record, unsigned int len);
    static int open_client(void *self, int client);
    static void release_client(void *self, int client);

    const std::string name_;
    mutable std::mutex mutex_; // guards replies_, calls_, opens_ and releases_
    std::map<ZU_U32, Reply> replies_;
    std::vector<Call> calls_;
    int opens_ = 0;
    int releases_ = 0;
};

} // namespace zvtest
