/* Control of the simulated Wi-Fi radio: the chip, scripted station states,
 * and what the clock handed to it. */
#ifndef ZU_WLAN_SIM_H
#define ZU_WLAN_SIM_H

#include "zu_bsp.h"

#ifdef __cplusplus
#include <functional>
#include <string>
#include <vector>

namespace zu_wlan_sim {

struct Call {
    std::string name; /* function name */
    std::string args; /* arguments, comma separated (no passphrase) */
};

/* Power-on state: chip "RTK8723DU", station "INACTIVE", no script, no calls. */
void reset();

void set_chip(const std::string &name);
void set_init_result(int result);
/* What ZU_WLAN_GetStatus returns; other than 0 it leaves the record alone. */
void set_status_result(int result);
/* The state the station reports once the script is used up. */
void set_state(const std::string &state);
/* States for the next ZU_WLAN_GetStatus calls, one per call, in order. */
void script_states(const std::vector<std::string> &states);
/* Called with each connection record; a non-empty answer becomes the steady
 * state (for example "COMPLETED" only for the right security type). */
void set_connect_rule(std::function<std::string(const ZU_WLAN_ConnectInfo_t &)> rule);

std::vector<Call> calls();
std::vector<std::string> call_names();
/* Every connection record, byte for byte, in order. */
std::vector<ZU_WLAN_ConnectInfo_t> connects();
bool ap_open();
bool initialised();

} /* namespace zu_wlan_sim */
#endif

#endif /* ZU_WLAN_SIM_H */
