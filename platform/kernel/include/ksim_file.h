/* Controls of the substitute's kernel file access, for tests. */
#ifndef KSIM_FILE_H
#define KSIM_FILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Files opened with filp_open and not closed yet. */
int ksim_files_open(void);

#ifdef __cplusplus
}
#endif

#endif /* KSIM_FILE_H */
