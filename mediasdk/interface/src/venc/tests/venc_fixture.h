// The encoder library against a scripted encoder unit on the in-process
// dispatcher and a fresh host base library.
#pragma once

#include "venc_api.h"

#include "library_test.h"
#include "testsupport/scripted_unit.h"
#include "zu_dispatch.h"
#include "zu_sys_sim.h"
#include "zu_venc_cmd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace venctest {

inline const zu::DeviceOps kDispatchOps{zu_dispatch_open, zu_dispatch_ioctl, zu_dispatch_close};

// Closes what the library opened and forgets its per-channel state.
inline void reset_library()
{
    libtest::close_node(zu::venc_device());
    std::memset(_astUsrChnInfo, 0, sizeof _astUsrChnInfo);
}

// The library on the dispatcher, with no unit registered yet.
class VencLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        zu::set_device_ops(&kDispatchOps);
        reset_library();
        zu_sys_sim_reset();
    }
    void TearDown() override
    {
        reset_library();
        zu::set_device_ops(nullptr);
    }
};

class VencTest : public VencLibraryTest {
  protected:
    // Commands the unit saw, by number.
    std::vector<ZU_U32> numbers() const { return libtest::numbers(unit); }

    zvtest::ScriptedUnit unit{"venc", E_ZU_VENC_CMD_MAX};
};

// A little-endian 32-bit word at `offset` of a record.
inline ZU_U32 word_at(const std::vector<uint8_t> &record, size_t offset)
{
    ZU_U32 v = 0;
    std::memcpy(&v, record.data() + offset, sizeof v);
    return v;
}

inline void put_word(std::vector<uint8_t> &record, size_t offset, ZU_U32 v)
{
    std::memcpy(record.data() + offset, &v, sizeof v);
}

} // namespace venctest
