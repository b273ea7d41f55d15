/*
 * Gives a unit five dump callbacks, each printing an opening and a closing banner through the
 * print function it is handed. A macro stamps them out from the rows of one banner table, and
 * zu_warp_dump_ops gathers them for whoever registers the unit.
 */
#include "zu_warp_dump.h"

/* Each dump prints a banner pair; the device's carries its id. */
static const char *const warp_banners[][2] = {
	{"\n-------------------------------- Dump Warp Dev%d Info "
	 "--------------------------------\n",
	 "\n------------------------------ End Dump Warp Dev%d Info "
	 "------------------------------\n"},
	{"\n-------------------------------- Dump Warp Chn Info "
	 "--------------------------------\n",
	 "\n------------------------------ End Dump Warp Chn Info "
	 "------------------------------\n"},
	{"\n-------------------------------- Dump Wrap InputPort Info "
	 "--------------------------------\n",
	 "\n------------------------------ End Dump Wrap InputPort Info "
	 "------------------------------\n"},
	{"\n-------------------------------- Dump Wrap OutputPort Info "
	 "--------------------------------\n",
	 "\n------------------------------ End Dump Wrap OutputPort Info "
	 "------------------------------\n"},
	{"\n----------------------------------  Wrap Help Info "
	 "---------------------------------\n",
	 "\n--------------------------------- End Wrap Help Info "
	 "-------------------------------\n"},
};

/* Both prints pass `id`, though only row 0 has a %d for it; a printf-style format ignores the
   surplus argument. `user` is not used. */
#define WARP_DUMP(name, index)                                                 \
	static ZU_S32 name(zu_sys_PrintFunc print, void *ctx, ZU_U32 id,       \
			   void *user)                                         \
	{                                                                      \
		print(ctx, warp_banners[index][0], id);                        \
		print(ctx, warp_banners[index][1], id);                        \
		return 0;                                                      \
	}

/* The index selects the banner row, so the rows must keep this order. The table below is filled by
   position too. */
WARP_DUMP(warp_dump_dev, 0)
WARP_DUMP(warp_dump_chn, 1)
WARP_DUMP(warp_dump_input, 2)
WARP_DUMP(warp_dump_output, 3)
WARP_DUMP(warp_dump_help, 4)

zu_sys_DevDumpOps_t zu_warp_dump_ops = {
	warp_dump_dev,	  warp_dump_chn,  warp_dump_input,
	warp_dump_output, warp_dump_help,
};
