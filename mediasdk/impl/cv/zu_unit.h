/* What the unit frame needs to know of the computer-vision unit. */
#ifndef ZU_UNIT_H
#define ZU_UNIT_H

#include "zu_common.h"
#include "zu_cv_types.h"

#define ZU_UNIT_NAME	      "cv"
#define ZU_UNIT_MODULE_NAME   "zu_cv"
#define ZU_UNIT_VERSION_STAMP "20180402213615"
#define ZU_UNIT_CMD_COUNT     E_ZU_CV_CMD_MAX
#define ZU_UNIT_OPEN	      zu_cv_process_init
#define ZU_UNIT_CLOSE	      zu_cv_process_exit

extern const zu_ioctl_handler zu_unit_handlers[E_ZU_CV_CMD_MAX];
int zu_cv_process_init(struct zu_client *client);
int zu_cv_process_exit(struct zu_client *client);

#endif /* ZU_UNIT_H */
