/*
 * The unit frame: module parameters, proc files, registration with
 * zu_common, and the handler call that both zu_common's ioctl path and the
 * in-kernel API go through.
 */
#include "zu_device.h"

#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/string.h>

#include "zu_unit.h"

/* Can be changed at run time, through the module parameter (by root) or wherever the proc file's
   operations write to the address they are given. Readers get the current value without a lock. */
static unsigned int debug_level = 2;
module_param(debug_level, uint, 0644);

/* One lock for the whole unit: handlers that go through zu_device_enter run one at a time. */
static DEFINE_MUTEX(zu_device_module_mutex);

static const char zu_device_version[] =
	"Orvik Module version: project_commit.sdk_commit.build_time "
	".." ZU_UNIT_VERSION_STAMP;

/* What zu_common gets to know of this unit. The list head and proc_dir are filled in while the
   module loads. */
static struct zu_device_record zu_device_record = {
	.name = ZU_UNIT_NAME,
	.handlers = zu_unit_handlers,
	.handler_count = ZU_UNIT_CMD_COUNT,
	.open = ZU_UNIT_OPEN,
	.close = ZU_UNIT_CLOSE,
};

/* The low 8 bits of the command are the index into the handler table. A number past the table
   gives NULL, as does an empty slot, and zu_device_call turns both into -ENOTTY. */
zu_ioctl_handler ZU_DEVICE_WrapperFunction(unsigned int cmd)
{
	unsigned int nr = cmd & 0xFF;

	if (nr >= ZU_UNIT_CMD_COUNT)
		return NULL;
	return zu_unit_handlers[nr];
}

unsigned int ZU_DEVICE_GetDebugLevel(void)
{
	return debug_level;
}

struct zu_device_record *ZU_DEVICE_Instance(void)
{
	return &zu_device_record;
}

struct proc_dir_entry *ZU_DEVICE_GetSelfDir(void)
{
	return zu_device_record.proc_dir;
}

/* Takes the unit's lock on behalf of a handler, which returns with it still held; the caller of
   the handler releases it. A command whose encoded size is below the record's is refused before
   locking, while a larger one passes. */
int zu_device_enter(struct zu_call_context *ctx, size_t size)
{
	unsigned long cmd = ctx->words[ZU_CALL_CONTEXT_CMD];

	/* Without a command word there is no size to hold the record to. */
	if (cmd && ZU_IOC_SIZE_OF(cmd) < size)
		return -EINVAL;
	mutex_lock(&zu_device_module_mutex);
	/* Tells the caller what to unlock. On the error path above this word stays untouched. */
	ctx->words[ZU_CALL_CONTEXT_LOCK] =
		(unsigned long)&zu_device_module_mutex;
	return 0;
}

int zu_device_call(unsigned int cmd, void *record)
{
	struct zu_call_context ctx;
	zu_ioctl_handler handler;
	int rc;

	handler = ZU_DEVICE_WrapperFunction(cmd);
	if (!handler)
		return -ENOTTY;
	/* A zero lock word means that nothing is held, so the context must be cleared before the
	   handler sees it. */
	memset(&ctx, 0, sizeof(ctx));
	ctx.words[ZU_CALL_CONTEXT_CMD] = cmd;
	rc = handler(&ctx, record);
	/* A handler that failed before locking, or never locks, has left the word at 0. */
	if (ctx.words[ZU_CALL_CONTEXT_LOCK])
		mutex_unlock((struct mutex *)ctx.words[ZU_CALL_CONTEXT_LOCK]);
	return rc;
}

static int __init zu_device_init(void)
{
	struct proc_dir_entry *dir;
	/* Serves all three proc failures below; only registration replaces it with a code of its own. */
	int rc = -ENOMEM;

	INIT_LIST_HEAD(&zu_device_record.list);
	dir = proc_mkdir(ZU_UNIT_MODULE_NAME, ZU_DEVICE_GetProcModuleDir());
	if (!dir)
		goto err;
	zu_device_record.proc_dir = dir;
	if (!proc_create_data("debug_level", 0640, dir, &zu_device_number_ops,
			      &debug_level))
		goto err_dir;
	if (!proc_create_data("module_version_file", 0640, dir,
			      &zu_device_version_ops,
			      (void *)zu_device_version))
		goto err_debug_level;
	ZU_COMMON_Print("module [%s] init\n", ZU_UNIT_NAME);
#ifdef ZU_UNIT_LOAD
	/* The unit is set up before registration, because commands can reach its handlers from then
	   on. */
	ZU_UNIT_LOAD();
#endif
	rc = ZU_DEVICE_Register(&zu_device_record);
	if (rc)
		goto err_unit;
	return 0;

	/* A failed load takes back what it created, newest first. */
err_unit:
#ifdef ZU_UNIT_UNLOAD
	ZU_UNIT_UNLOAD();
#endif
	remove_proc_entry("module_version_file", dir);
err_debug_level:
	remove_proc_entry("debug_level", dir);
err_dir:
	remove_proc_entry(ZU_UNIT_MODULE_NAME, ZU_DEVICE_GetProcModuleDir());
	/* ZU_DEVICE_GetSelfDir must not hand out a folder that has been removed. */
	zu_device_record.proc_dir = NULL;
err:
	return rc;
}

static void __exit zu_device_exit(void)
{
	struct proc_dir_entry *dir = zu_device_record.proc_dir;

	remove_proc_entry("debug_level", dir);
	/* The folder goes only once it is empty, or its files would leak. */
	remove_proc_entry("module_version_file", dir);
	remove_proc_entry(ZU_UNIT_MODULE_NAME, ZU_DEVICE_GetProcModuleDir());
	zu_device_record.proc_dir = NULL;
#ifdef ZU_UNIT_UNLOAD
	ZU_UNIT_UNLOAD();
#endif
	ZU_DEVICE_Unregister(&zu_device_record);
}

module_init(zu_device_init);
module_exit(zu_device_exit);
MODULE_LICENSE("GPL");
