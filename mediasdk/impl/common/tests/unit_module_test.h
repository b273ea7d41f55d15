// What the end-to-end tests of the units' kernel modules share: the kernel
// substitute's accounts around a loaded module, and the warp dump banners.
#pragma once

#include "ksim.h"
#include "zu_common.h"
#include "zu_sys_sim.h"

#include <gtest/gtest.h>

#include <string>

namespace unittest {

inline ZU_S32 code(unsigned int v)
{
    return static_cast<ZU_S32>(v);
}

inline std::string proc_text(const char *path)
{
    char buf[512];
    const int n = ksim_proc_read(path, buf, sizeof buf);
    return n < 0 ? "error " + std::to_string(n) : std::string(buf);
}

// A fixture whose module must give back all it held once unloaded.
class UnitModuleTest : public ::testing::Test {
  protected:
    // Fresh substitute state with the base modules' folder made (it exists
    // before any unit), then what is held counted.
    void open_accounts()
    {
        zu_sys_sim_reset();
        ksim_fault_reset();
        ZU_DEVICE_GetProcModuleDir();
        ksim_log_clear();
        entries_ = ksim_proc_count();
        allocations_ = ksim_kmalloc_outstanding();
    }

    void expect_accounts_closed() const
    {
        EXPECT_EQ(ksim_proc_count(), entries_);
        EXPECT_EQ(ksim_kmalloc_outstanding(), allocations_);
    }

    int entries_ = 0;
    long allocations_ = 0;
};

// The banner pair each dump of device 0 prints through zu_sys: the warp
// unit's, which the computer-vision unit prints too.
inline void expect_warp_dump_banners(ZU_ModuleId_e module)
{
    struct Case {
        ZU_SYS_SIM_Dump_e which;
        const char *text;
    } cases[] = {
        {ZU_SYS_SIM_DUMP_DEV,
         "\n-------------------------------- Dump Warp Dev0 Info --------------------------------\n"
         "\n------------------------------ End Dump Warp Dev0 Info "
         "------------------------------\n"},
        {ZU_SYS_SIM_DUMP_CHN,
         "\n-------------------------------- Dump Warp Chn Info --------------------------------\n"
         "\n------------------------------ End Dump Warp Chn Info "
         "------------------------------\n"},
        {ZU_SYS_SIM_DUMP_INPUT_PORT,
         "\n-------------------------------- Dump Wrap InputPort Info "
         "--------------------------------\n"
         "\n------------------------------ End Dump Wrap InputPort Info "
         "------------------------------\n"},
        {ZU_SYS_SIM_DUMP_OUTPUT_PORT,
         "\n-------------------------------- Dump Wrap OutputPort Info "
         "--------------------------------\n"
         "\n------------------------------ End Dump Wrap OutputPort Info "
         "------------------------------\n"},
        {ZU_SYS_SIM_DUMP_HELP,
         "\n----------------------------------  Wrap Help Info ---------------------------------\n"
         "\n--------------------------------- End Wrap Help Info "
         "-------------------------------\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.which);
        char buf[512];
        EXPECT_EQ(zu_sys_sim_dump(module, 0, c.which, 0, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, c.text);
    }
}

} // namespace unittest
