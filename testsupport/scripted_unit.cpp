/*
 * Registers static callbacks with the dispatcher, passing this object as the context pointer that
 * each callback casts back. A command is recorded first, then answered by the reply stored under
 * its command number. The test's thread and the callbacks share the replies, calls and counters
 * under mutex_.
 */
#include "testsupport/scripted_unit.h"

#include "zu_dispatch.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zvtest {

ScriptedUnit::ScriptedUnit(const std::string &name, unsigned int command_count) : name_(name)
{
    // One static table serves every instance and outlives them; the self argument tells the units
    // apart.
    static const zu_dispatch_unit_ops ops{&ScriptedUnit::serve, &ScriptedUnit::open_client,
                                          &ScriptedUnit::release_client};
    if (zu_dispatch_register(name.c_str(), command_count, &ops, this) != 0)
        throw std::runtime_error("unit " + name + " is registered already");
}

ScriptedUnit::~ScriptedUnit()
{
    zu_dispatch_unregister(name_.c_str());
}

void ScriptedUnit::on(ZU_U32 nr, Reply reply)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A later reply for the same number replaces the earlier one.
    replies_[nr] = std::move(reply);
}

void ScriptedUnit::answer(ZU_U32 nr, int result)
{
    on(nr, [result](ZU_U32, std::vector<uint8_t> &) { return result; });
}

std::vector<ScriptedUnit::Call> ScriptedUnit::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

void ScriptedUnit::clear_calls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

int ScriptedUnit::opens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opens_;
}

int ScriptedUnit::releases() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return releases_;
}

int ScriptedUnit::serve(void *self, unsigned int cmd, void *record, unsigned int len)
{
    auto *unit = static_cast<ScriptedUnit *>(self);
    auto *bytes = static_cast<uint8_t *>(record);
    std::vector<uint8_t> copy(bytes, bytes + len);
    Reply reply;
    {
        // The reply is copied out and run after the lock is released, so it may itself call on()
        // or calls() without deadlocking on mutex_. The stored call keeps its own copy of the
        // bytes, untouched by the reply.
        std::lock_guard<std::mutex> lock(unit->mutex_);
        unit->calls_.push_back({cmd, copy});
        auto it = unit->replies_.find(ZU_IOC_NR_OF(cmd));
        if (it != unit->replies_.end())
            reply = it->second;
    }
    if (!reply)
        return 0;
    const int rc = reply(cmd, copy);
    // A reply may resize the record, but no more than len bytes go back: with len 8, a 12-byte
    // result is cut to 8 and a 4-byte one changes only the first 4.
    if (len != 0)
        std::memcpy(bytes, copy.data(), std::min<size_t>(len, copy.size()));
    return rc;
}

int ScriptedUnit::open_client(void *self, int)
{
    auto *unit = static_cast<ScriptedUnit *>(self);
    std::lock_guard<std::mutex> lock(unit->mutex_);
    ++unit->opens_;
    return 0;
}

void ScriptedUnit::release_client(void *self, int)
{
    auto *unit = static_cast<ScriptedUnit *>(self);
    std::lock_guard<std::mutex> lock(unit->mutex_);
    ++unit->releases_;
}

} // namespace zvtest
