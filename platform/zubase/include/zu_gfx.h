/* The base module zu_gfx: opened around the work of a unit's thread. */
#ifndef ZU_GFX_H
#define ZU_GFX_H

#ifdef __cplusplus
extern "C" {
#endif

int ZU_GFX_Open(void);
int ZU_GFX_Close(void);

#ifdef __cplusplus
}
#endif

#endif /* ZU_GFX_H */
