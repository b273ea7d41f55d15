/* Control of the simulated board: what tests script and what they read back. */
#ifndef ZU_SIM_H
#define ZU_SIM_H

#include <stdint.h>

#include "zu_bsp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The wall clock the board's time runs on (UTC ms); NULL: the host's. The
 * board's time is this clock plus an offset that ZU_SetSys* change; the host
 * clock itself is never set. */
void zu_sim_set_wall_clock(int64_t (*wall_ms)(void));

#ifdef __cplusplus
}

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zu_sim {

struct Call {
    int64_t wall_ms;  /* board wall clock when the call was made */
    std::string name; /* function name */
    std::string args; /* arguments, comma separated */
};

/* Back to power-on state: no calls, no images, default inputs. Whether
 * calls and images are recorded is left as it is. The Wi-Fi radio has its
 * own script (zu_wlan_sim.h). */
void reset();

/* Calls and images are recorded only between these two, so a device left
 * running keeps a flat memory. While recording, the latest `keep` calls and
 * the latest `keep` images are kept; older ones drop out. Stopping drops
 * what was recorded. */
constexpr size_t kDefaultKeep = 100000;
void start_recording(size_t keep = kDefaultKeep);
void stop_recording();

/* Inputs. */
void set_key_volts(double volts);
void set_light_volts(double volts);
void set_pir(int index, int state);
void set_pir_result(int result); /* what the PIR reads return */
void set_board_time(time_t utc_seconds);

/* Outputs. Calls and images are there only while recording. */
std::vector<Call> calls();
std::vector<Call> calls_named(const std::string &name);
void clear_calls();
std::vector<std::vector<uint8_t>> display_images();
/* Waits (real time) until at least `count` images were shown since reset()
 * or clear_calls(), recorded or not. */
bool wait_display_images(size_t count, int timeout_ms);
unsigned int lamp_pwm();
bool lamp_on();
int contrast();

/* Called with every image shown (e.g. to draw the clock face). */
void set_display_sink(std::function<void(const uint8_t *image, size_t size)> sink);

/* One line of text for a 32-byte image: the time with its colon, the
 * information row with its dot, and the names of the lit icons ("wifi",
 * "am", ...). Naming a terminal in ZU_SIM_DISPLAY draws every image shown
 * there this way. */
std::string describe_image(const uint8_t *image, size_t size);

} /* namespace zu_sim */
#endif

#endif /* ZU_SIM_H */
