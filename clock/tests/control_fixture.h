// The fixture of the control, command and key-dispatch tests: fresh
// settings in virtual time, a simulated board and player, the assistant SDK
// and the system commands recorded, the display idle.
#pragma once

#include "clock_probe.h"
#include "kvx_button.h"
#include "kvx_chronelume_control.h"
#include "kvx_commands.h"
#include "kvx_screen.h"
#include "kvx_splck.h"
#include "settings_fixture.h"
#include "zu_sim.h"

class ControlTest : public SettingsTest {
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        zu_sim::reset();
        player_sim::reset();
        kvx::screen_reset();
        ASSERT_EQ(KVX_Clock_Init(), 0);
        kvx::control_reset_for_tests();
        kvx::button_reset_for_tests();
        sdk().clear();
        kvx::set_assistant_sdk(clock_probe::SdkRecorder::sdk());
        commands.install();
        kvx_splck_take_forced(KVX_CHRL_STATUS_IDLE, "test");
        player_sim::clear_calls();
    }

    void TearDown() override
    {
        kvx::screen_reset();
        kvx::set_assistant_sdk(nullptr);
        kvx_splck_take_forced(KVX_CHRL_STATUS_IDLE, "test");
        SettingsTest::TearDown();
    }

    static clock_probe::SdkRecorder &sdk() { return clock_probe::SdkRecorder::instance(); }
    int with_time(const std::function<int()> &call) { return clock_probe::with_time(clock, call); }
    static int owner() { return KVX_CHRL_CLOCK_STATUS.load(); }

    static void edit_alarm(int index, const std::function<void(kvc_alarm &)> &edit)
    {
        kvc_alarm a = index == 1 ? KVX_Clock_Alarm1_Get() : KVX_Clock_Alarm2_Get();
        edit(a);
        KVX_Clock_Alarm_Set(index, a, KVC_SRC_SYS);
    }

    // Board time as local (UTC) date and time.
    static ZU_Priv_Time_t board()
    {
        ZU_Priv_Time_t t{};
        ZU_GetSysTime(&t);
        return t;
    }

    clock_probe::CommandRecorder commands;
};
