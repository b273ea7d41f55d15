/*
 * Modules as the host loads them: each is a shared object opened in its own
 * namespace (ksim.h); module_init and module_exit name the entry points the
 * loader looks up, module_param registers a parameter the loader sets from
 * its argument text before init runs.
 */
#ifndef KSIM_LINUX_MODULE_H
#define KSIM_LINUX_MODULE_H

#include <linux/kernel.h>
#include <linux/init.h>

#ifdef __cplusplus
extern "C" {
#endif

struct module;
#define THIS_MODULE ((struct module *)0)

#define MODULE_LICENSE(x)
#define MODULE_AUTHOR(x)
#define MODULE_DESCRIPTION(x)
#define MODULE_VERSION(x)
#define MODULE_ALIAS(x)

#define module_init(fn)                                                        \
	int init_module(void);                                                 \
	int init_module(void)                                                  \
	{                                                                      \
		return fn();                                                   \
	}
#define module_exit(fn)                                                        \
	void cleanup_module(void);                                             \
	void cleanup_module(void)                                              \
	{                                                                      \
		fn();                                                          \
	}

/*
 * Modules are linked so that their own references bind inside them; an
 * exported symbol is one other code reaches through the loader by name.
 */
#define EXPORT_SYMBOL(sym)     extern __typeof__(sym) sym
#define EXPORT_SYMBOL_GPL(sym) EXPORT_SYMBOL(sym)

enum ksim_param_kind {
	KSIM_PARAM_INT,
	KSIM_PARAM_UINT,
	KSIM_PARAM_BOOL,
	KSIM_PARAM_CHARP,
	KSIM_PARAM_LONG,
	KSIM_PARAM_ULONG
};

/* Called from the module's constructors while the loader opens it. */
void ksim_param_register(const char *name, enum ksim_param_kind kind,
			 void *value, unsigned int *count, unsigned int max,
			 umode_t perm);

#define ksim_param_kind_int   KSIM_PARAM_INT
#define ksim_param_kind_uint  KSIM_PARAM_UINT
#define ksim_param_kind_bool  KSIM_PARAM_BOOL
#define ksim_param_kind_charp KSIM_PARAM_CHARP
#define ksim_param_kind_long  KSIM_PARAM_LONG
#define ksim_param_kind_ulong KSIM_PARAM_ULONG

#define module_param_named(name, value, type, perm)                            \
	static void __attribute__((constructor)) __ksim_param_##name(void)     \
	{                                                                      \
		ksim_param_register(#name, ksim_param_kind_##type, &(value),   \
				    NULL, 1, perm);                            \
	}
#define module_param(name, type, perm)                                         \
	module_param_named(name, name, type, perm)
#define module_param_array_named(name, array, type, nump, perm)                \
	static void __attribute__((constructor)) __ksim_param_##name(void)     \
	{                                                                      \
		ksim_param_register(#name, ksim_param_kind_##type, (array),    \
				    (nump), ARRAY_SIZE(array), perm);          \
	}
#define module_param_array(name, type, nump, perm)                             \
	module_param_array_named(name, name, type, nump, perm)
#define MODULE_PARM_DESC(name, text)

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_MODULE_H */
