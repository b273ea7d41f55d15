// Speaker volume through the player library's output channel (0.0 .. 1.0).
#include "chronelume.h"
#include "player.h"

extern "C" {

int KVX_Driver_VolumeSet(int volume)
{
    AudioOutChannel::SetVolume(static_cast<float>(volume / 100.0));
    return 0;
}

int KVX_Driver_VolumeGet(void)
{
    const int volume = static_cast<int>(AudioOutChannel::GetVolume() * 100.0);
    return volume > 100 ? 100 : volume;
}

} // extern "C"
