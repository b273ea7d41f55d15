/* zu_gfx on the host: nothing to draw with, only the opens are counted. */
#include "zu_gfx.h"
#include "zu_basemod_sim.h"

#include <linux/atomic.h>

static atomic_t zu_gfx_opens = ATOMIC_INIT(0);

int ZU_GFX_Open(void)
{
	atomic_inc(&zu_gfx_opens);
	return 0;
}

int ZU_GFX_Close(void)
{
	atomic_dec(&zu_gfx_opens);
	return 0;
}

int zu_gfx_sim_open_count(void)
{
	return atomic_read(&zu_gfx_opens);
}
