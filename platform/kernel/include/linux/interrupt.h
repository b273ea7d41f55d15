/*
 * Interrupt lines. Nothing raises one on the host but the substitute's
 * hook (ksim.h), which a hardware-layer substitute or a test calls.
 */
#ifndef KSIM_LINUX_INTERRUPT_H
#define KSIM_LINUX_INTERRUPT_H

#include "ksim_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum irqreturn {
	IRQ_NONE = 0,
	IRQ_HANDLED = 1,
	IRQ_WAKE_THREAD = 2
} irqreturn_t;
#define IRQ_RETVAL(x) ((x) ? IRQ_HANDLED : IRQ_NONE)

typedef irqreturn_t (*irq_handler_t)(int irq, void *dev_id);

#define IRQF_TRIGGER_NONE    0x00000000
#define IRQF_TRIGGER_RISING  0x00000001
#define IRQF_TRIGGER_FALLING 0x00000002
#define IRQF_TRIGGER_HIGH    0x00000004
#define IRQF_TRIGGER_LOW     0x00000008
#define IRQF_SHARED	     0x00000080
#define IRQF_ONESHOT	     0x00002000

int request_threaded_irq(unsigned int irq, irq_handler_t handler,
			 irq_handler_t thread_fn, unsigned long flags,
			 const char *name, void *dev_id);
static inline int request_irq(unsigned int irq, irq_handler_t handler,
			      unsigned long flags, const char *name,
			      void *dev_id)
{
	return request_threaded_irq(irq, handler, NULL, flags, name, dev_id);
}
void free_irq(unsigned int irq, void *dev_id);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_LINUX_INTERRUPT_H */
