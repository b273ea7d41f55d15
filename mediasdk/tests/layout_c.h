/* Sizes and offsets of the shared types as a C compiler lays them out. */
#ifndef LAYOUT_C_H
#define LAYOUT_C_H

#ifdef __cplusplus
extern "C" {
#endif

struct zu_layout_entry {
    const char *name; /* "type.field" */
    unsigned long size;
    unsigned long offset;
};

const struct zu_layout_entry *zu_layout_from_c(unsigned int *count);

#ifdef __cplusplus
}
#endif

#endif /* LAYOUT_C_H */
