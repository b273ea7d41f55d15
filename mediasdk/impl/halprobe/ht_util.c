/*
 * Helpers of the hardware tests: physically contiguous buffers from zu_sys
 * on one list, kernel file reading and writing, one-frame YUV buffers, the
 * board's memory-map file, and a software detiler for the hardware's tiled
 * 4:2:0 layout.
 */
#include "halprobe.h"

#include <linux/file.h>
#include <linux/fs.h>
#include <linux/module.h>
#include <linux/semaphore.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "zu_kcompat.h"
#include "zu_sys_kapi.h"

#if ZU_ILP32
/* These offsets hold where a pointer takes 4 bytes: two u32, the u64 at 8, the pointer at 16 and
   the last u32 at 20 make 24. A frame is 8 bytes plus two such planes, 56. */
ZU_CHECK_SIZE(HT_BufInfo_t, 24);
ZU_CHECK_OFFSET(HT_BufInfo_t, u64PhyAddr, 8);
ZU_CHECK_OFFSET(HT_BufInfo_t, pVirtAddr, 16);
ZU_CHECK_SIZE(HT_YUVFrame_t, 56);
#endif

#define HT_MMAP_LINE	 512
#define HT_MMAP_KEY_SIZE 64

static char *mmap_ini = "/config/mmap.ini";
module_param(mmap_ini, charp, 0644);
MODULE_PARM_DESC(mmap_ini, "the board's memory-map file");

/* Keeps its own copy of the buffer's description, so a buffer can be unmapped and freed from its
   physical address alone, whatever the caller did with its structure. */
struct ht_buf_entry {
	struct list_head list;
	HT_BufInfo_t info;
};

static LIST_HEAD(ht_buf_list); /* guarded by ht_buf_sem */
static DEFINE_SEMAPHORE(ht_buf_sem);

int ht_exec_result(bool pass, int step)
{
	if (pass) {
		pr_info("(%d)exec function pass\n", step);
		return 0;
	}
	pr_info("[%d]exec function failed\n", step);
	return -1;
}

/* The caller sets u32Size; both addresses are filled in here and a copy goes on the list. When
   mapping fails, the memory is given back but pstVbInfo still holds its physical address, so a
   caller must not keep that structure as a live buffer after -1. */
int HT_MallocAlign(HT_BufInfo_t *pstVbInfo, u32 u32Align)
{
	struct ht_buf_entry *entry;
	ZU_PHY phys;

	if (!pstVbInfo) {
		pr_err("[BUF_ERROR]Error!! pstVbInfo is NULL!\n");
		return -1;
	}
	entry = kzalloc(sizeof(*entry), GFP_KERNEL);
	if (!entry) {
		pr_err("[BUF_ERROR]Error!! pstBufData is NULL!\n");
		return -1;
	}
	if (zu_sys_MMA_Alloc(NULL, pstVbInfo->u32Size, &phys)) {
		pr_err("[BUF_ERROR]Error!! pstVbInfo is NULL!\n");
		goto err_free_entry;
	}
	pstVbInfo->u64PhyAddr = phys;
	pstVbInfo->pVirtAddr = zu_sys_Vmap(phys, pstVbInfo->u32Size, 0);
	if (!pstVbInfo->pVirtAddr) {
		pr_err("[BUF_ERROR]Error!! map error!\n");
		goto err_mma_free;
	}
	entry->info = *pstVbInfo;
	down(&ht_buf_sem);
	list_add_tail(&entry->list, &ht_buf_list);
	up(&ht_buf_sem);
	pr_info("[BUF_DEBUG]pstVbInfo.u32PhyAddr is %llx size is %x \r\n",
		pstVbInfo->u64PhyAddr, pstVbInfo->u32Size);
	pr_info("[BUF_DEBUG]pstVbInfo.u32VirtAddr is %p size is %x \r\n",
		pstVbInfo->pVirtAddr, pstVbInfo->u32Size);
	return 0;

err_mma_free:
	zu_sys_MMA_Free(phys);
err_free_entry:
	kfree(entry);
	return -1;
}

int HT_Malloc(HT_BufInfo_t *pstVbInfo)
{
	return HT_MallocAlign(pstVbInfo, 1);
}

/* The mapping goes before the memory it covers. The entry must already be off the list, and the
   function takes no lock itself, so it can be called with or without ht_buf_sem held. */
static void ht_release_entry(struct ht_buf_entry *entry)
{
	zu_sys_UnVmap(entry->info.pVirtAddr);
	zu_sys_MMA_Free(entry->info.u64PhyAddr);
	kfree(entry);
}

/* Matches the buffer's start address exactly. The entry is unlinked under the semaphore and
   released after it, when no other list walk can reach it. An unknown address is logged and
   otherwise ignored. */
void HT_Free(u64 u64PhyAddr)
{
	struct ht_buf_entry *entry, *found = NULL;
	struct list_head *pos;

	down(&ht_buf_sem);
	list_for_each (pos, &ht_buf_list) {
		entry = list_entry(pos, struct ht_buf_entry, list);
		if (entry->info.u64PhyAddr == u64PhyAddr) {
			found = entry;
			break;
		}
	}
	if (found) {
		pr_info("[BUF_DEBUG]FREE Pa is  %llx ,size is %x\r\n",
			found->info.u64PhyAddr, found->info.u32Size);
		list_del(&found->list);
	}
	up(&ht_buf_sem);
	if (!found) {
		pr_info("[BUF_DEBUG] Do not found any addr bad addr!\n");
		return;
	}
	ht_release_entry(found);
}

/* Finds a buffer by its start address; an address inside a buffer gives NULL. The pointer returned
   is good until that buffer is freed, as nothing here holds it. */
void *HT_FindVirAddr(u64 u64PhyAddr)
{
	struct ht_buf_entry *entry;
	struct list_head *pos;
	void *virt = NULL;

	down(&ht_buf_sem);
	list_for_each (pos, &ht_buf_list) {
		entry = list_entry(pos, struct ht_buf_entry, list);
		if (entry->info.u64PhyAddr == u64PhyAddr &&
		    entry->info.u32Size) {
			virt = entry->info.pVirtAddr;
			pr_info("[BUF_DEBUG] Ioremap Pa is  %llx ,size is %x, "
				"va is %lx \r\n",
				u64PhyAddr, entry->info.u32Size,
				(unsigned long)virt);
			break;
		}
	}
	up(&ht_buf_sem);
	return virt;
}

void ht_free_all_buffers(void)
{
	struct ht_buf_entry *entry;

	down(&ht_buf_sem);
	while (!list_empty(&ht_buf_list)) {
		entry = list_entry(ht_buf_list.next, struct ht_buf_entry, list);
		list_del(&entry->list);
		/* HT_Free can't be used in this loop: it takes ht_buf_sem, which is already held, and
		   would wait forever. */
		ht_release_entry(entry);
	}
	up(&ht_buf_sem);
}

int HT_WriteFile(const char *path, const void *data, u32 len, u64 pos)
{
	struct file *fp;
	loff_t off = pos;
	ssize_t n;

	/* Opened without truncation, so data written at pos leaves the rest of the file alone and
	   frames can be added one after another. */
	fp = filp_open(path, O_RDWR | O_CREAT, 0644);
	if (IS_ERR(fp)) {
		pr_err("Create file:%s error.\n", path);
		return -1;
	}
	n = zu_kernel_write(fp, data, len, &off);
	filp_close(fp, NULL);
	pr_info("Write %d bytes to %s.\n", (int)n, path);
	return (int)n;
}

int HT_ReadFile(const char *path, void *buf, u32 len, u64 pos)
{
	struct file *fp;
	loff_t off = pos;
	ssize_t n;

	/* Cleared first, so after a short read the rest of the buffer holds zeros instead of old
	   contents. */
	memset(buf, 0, len);
	fp = filp_open(path, O_RDONLY, 0);
	if (IS_ERR(fp)) {
		pr_err("Open file:%s error.\n", path);
		return -1;
	}
	n = zu_kernel_read(fp, buf, len, &off);
	filp_close(fp, NULL);
	pr_info("Read %d bytes from %s.\r\n", (int)n, path);
	return (int)n;
}

/* One zeroed plane of `size` bytes. */
static int ht_malloc_plane(HT_BufInfo_t *plane, u32 size)
{
	memset(plane, 0, sizeof(*plane));
	plane->u32Size = size;
	if (HT_Malloc(plane))
		return -1;
	memset(plane->pVirtAddr, 0, size);
	return 0;
}

/* The caller sets u32Kind first, as it decides the planes. 1920 x 1080 is 2073600 pixels:
   semi-planar gets 2073600 bytes of Y and 1036800 of UV, YUYV one plane of 4147200. The upper
   limit on u32Pixels keeps the doubled size within 32 bits. */
int HT_MallocYUVOneFrame(HT_YUVFrame_t *pstFrame, u32 u32Pixels)
{
	if (!pstFrame || !u32Pixels || u32Pixels > 0x7fffffffU)
		return -1;
	switch (pstFrame->u32Kind) {
	case HT_YUV_KIND_YUV420SP:
		if (ht_malloc_plane(&pstFrame->stPlane[0], u32Pixels))
			return -1;
		if (ht_malloc_plane(&pstFrame->stPlane[1], u32Pixels / 2))
			goto err_free_y;
		return 0;
	case HT_YUV_KIND_YUYV:
		return ht_malloc_plane(&pstFrame->stPlane[0], 2 * u32Pixels);
	default:
		return -1;
	}

err_free_y:
	HT_Free(pstFrame->stPlane[0].u64PhyAddr);
	return -1;
}

/* u32Kind must be unchanged since the allocation, because it decides how many planes are freed. */
int HT_FreeYUVOneFrame(HT_YUVFrame_t *pstFrame)
{
	if (!pstFrame)
		return -1;
	switch (pstFrame->u32Kind) {
	case HT_YUV_KIND_YUV420SP:
		HT_Free(pstFrame->stPlane[0].u64PhyAddr);
		HT_Free(pstFrame->stPlane[1].u64PhyAddr);
		return 0;
	case HT_YUV_KIND_YUYV:
		HT_Free(pstFrame->stPlane[0].u64PhyAddr);
		return 0;
	default:
		return -1;
	}
}

typedef int (*ht_plane_io)(const char *path, void *buf, u32 len, u64 pos);

/* Adapts HT_WriteFile, whose data pointer is const, to the signature ht_frame_io expects;
   HT_ReadFile fits it as it is. */
static int ht_write_plane(const char *path, void *buf, u32 len, u64 pos)
{
	return HT_WriteFile(path, buf, len, pos);
}

/* Moves the frame's planes through the file from *pos on, advancing it. */
static int ht_frame_io(const char *path, HT_YUVFrame_t *frame, u64 *pos,
		       ht_plane_io io)
{
	int planes, i, n = 0;

	if (!frame || !pos)
		return -1;
	if (frame->u32Kind == HT_YUV_KIND_YUV420SP)
		planes = 2;
	else if (frame->u32Kind == HT_YUV_KIND_YUYV)
		planes = 1;
	else
		return -1;
	for (i = 0; i < planes; i++) {
		n = io(path, frame->stPlane[i].pVirtAddr,
		       frame->stPlane[i].u32Size, *pos);
		/* Only a negative count fails. The position moves by the plane's full size even after a
		   short transfer, so the next plane still starts at its fixed place. */
		if (n < 0)
			return -1;
		*pos += frame->stPlane[i].u32Size;
	}
	return 0;
}

int HT_ReadYUVOneFrameToBuffer(const char *path, HT_YUVFrame_t *pstFrame,
			       u64 *pu64Pos)
{
	return ht_frame_io(path, pstFrame, pu64Pos, HT_ReadFile);
}

int HT_WriteYUVOneFrameToFile(const char *path, HT_YUVFrame_t *pstFrame,
			      u64 *pu64Pos)
{
	return ht_frame_io(path, pstFrame, pu64Pos, ht_write_plane);
}

/*
 * Reads the line starting at *pos into line (NUL-terminated, at most
 * HT_MMAP_LINE bytes) and moves *pos to the next line; 0 at end of file.
 */
static int ht_read_line(struct file *fp, loff_t *pos, char *line)
{
	loff_t start = *pos;
	ssize_t n;
	char *nl;

	/* Reads a whole block and moves *pos past it, so the position is set back below. With the line
	   at 100 and its newline at index 20, *pos becomes 121. A line over 512 bytes comes out in
	   pieces, and the terminator needs line to have HT_MMAP_LINE + 1 bytes. */
	n = zu_kernel_read(fp, line, HT_MMAP_LINE, pos);
	if (n <= 0)
		return 0;
	line[n] = '\0';
	nl = strchr(line, '\n');
	if (nl) {
		nl[1] = '\0';
		/* Back over what followed the newline. */
		*pos = start + (nl + 1 - line);
	}
	return 1;
}

/* Reads the hexadecimal number after the line's first "0x". */
static int ht_parse_hex(const char *line, u32 *value)
{
	const char *p = strstr(line, "0x");
	char text[24];
	size_t len = 0;

	if (!p)
		return -1;
	/* Stops at a blank, a line end or a slash, so "0x1000//x" yields "0x1000". kstrtouint accepts
	   the prefix in base 16 and refuses values beyond 32 bits. */
	while (p[len] && p[len] != ' ' && p[len] != '\t' && p[len] != '\r' &&
	       p[len] != '\n' && p[len] != '/' && len < sizeof(text) - 1) {
		text[len] = p[len];
		len++;
	}
	text[len] = '\0';
	return kstrtouint(text, 16, value) ? -1 : 0;
}

/* Finds, from *pos on, the next line holding key and a hexadecimal value. */
static int ht_find_hex(struct file *fp, loff_t *pos, char *line,
		       const char *key, u32 *value)
{
	/* A line that holds key without a readable number is passed over and the search goes on. */
	while (ht_read_line(fp, pos, line)) {
		if (strstr(line, key) && !ht_parse_hex(line, value))
			return 0;
	}
	return -1;
}

/* Like ht_find_hex, but the value is the index of the bank name found in the line: "MIU1" gives 1.
   Lines with the key and no bank name are skipped. */
static int ht_find_miu(struct file *fp, loff_t *pos, char *line,
		       const char *key, u8 *miu)
{
	static const char *const banks[] = {"MIU0", "MIU1", "MIU2"};
	u8 i;

	while (ht_read_line(fp, pos, line)) {
		if (!strstr(line, key))
			continue;
		for (i = 0; i < ARRAY_SIZE(banks); i++) {
			if (strstr(line, banks[i])) {
				*miu = i;
				return 0;
			}
		}
	}
	return -1;
}

/* The three searches share pos and go forward only, so the file must list a name's address, then
   its length, then its memory type. On failure the values found before it have already been
   written to the caller. */
int HT_MmapParser(const char *name, u32 *pu32Addr, u32 *pu32Len, u8 *pu8MiuNo)
{
	char key[HT_MMAP_KEY_SIZE];
	struct file *fp;
	loff_t pos = 0;
	char *line;
	int rc = -1;

	/* 12 is the length of "_MEMORY_TYPE", the longest suffix added below, so a name may have up to
	   51 characters. */
	if (!name || !pu32Addr || !pu32Len || !pu8MiuNo ||
	    strlen(name) + 12 > HT_MMAP_KEY_SIZE - 1) {
		pr_err("name over flow\n");
		return -1;
	}
	line = kmalloc(HT_MMAP_LINE + 1, GFP_KERNEL);
	if (!line)
		return -1;
	fp = filp_open(mmap_ini, O_RDONLY, 0);
	if (IS_ERR(fp))
		goto out_free;

	snprintf(key, sizeof(key), "%s_ADR", name);
	if (ht_find_hex(fp, &pos, line, key, pu32Addr)) {
		pr_err("Can't Find ADDR\n");
		goto out_close;
	}
	snprintf(key, sizeof(key), "%s_LEN", name);
	if (ht_find_hex(fp, &pos, line, key, pu32Len)) {
		pr_err("Can't Find LEN\n");
		goto out_close;
	}
	snprintf(key, sizeof(key), "%s_MEMORY_TYPE", name);
	if (ht_find_miu(fp, &pos, line, key, pu8MiuNo)) {
		pr_err("Can't Find MIU\n");
		goto out_close;
	}
	rc = 0;

out_close:
	filp_close(fp, NULL);
out_free:
	kfree(line);
	return rc;
}

/* Walks the tiled source in order, tw bytes at a time, and works out where each slice belongs. The
   output is planar: Y, then U, then V, with rows u32Width apart, so pDst needs room for one and a
   half times width x height. */
int HT_Soft_DetileYUV(void *pDst, const void *pSrcY, const void *pSrcUV,
		      u32 u32Width, u32 u32Pitch, u32 u32Height, u8 u8TileType)
{
	const u8 *src_y = pSrcY;
	const u8 *src_uv = pSrcUV;
	u8 *dst = pDst;
	u8 *dst_u, *dst_v;
	u32 tw, th, rows_y, rows_c, f, g, e, i, j, k, n, row, col;

	if (!pDst) {
		pr_err("%s Parameter NULL!Line: %d\n", __func__, 627);
		return -1;
	}
	if (!pSrcY) {
		pr_err("%s Parameter NULL!Line: %d\n", __func__, 628);
		return -1;
	}
	if (!pSrcUV) {
		pr_err("%s Parameter NULL!Line: %d\n", __func__, 629);
		return -1;
	}
	switch (u8TileType) {
	case 1:
		tw = 8;
		th = 32;
		break;
	case 2:
		tw = 32;
		th = 16;
		break;
	default:
		tw = 16;
		th = 32;
		break;
	}
	/* Heights are rounded up to whole tiles, as the source holds padding rows: with 32-row tiles,
	   1080 becomes 1088 and the 540 chroma rows become 544. */
	rows_y = (u32Height + th - 1) / th * th;
	rows_c = (u32Height / 2 + th - 1) / th * th;
	/* Tiles per row, tw being a tile's width in bytes and th its rows. If the pitch is below one
	   tile this is 0 and neither loop runs, so the divisions by th * f are not reached. */
	f = u32Pitch / tw;
	/* g is the column of a cut-off last tile and e the bytes it still has: width 1900 with 16-byte
	   tiles gives 1888 and 12. When the width is a multiple of tw, no visible column equals g. */
	g = tw * (u32Width / tw);
	e = u32Width == u32Pitch ? tw : u32Width % tw;

	for (i = 0; i < rows_y * f; i++, src_y += tw) {
		/* With pitch 64 and 16 x 32 tiles, f is 4 and a row of tiles has 128 slices. Slice 130
		   lands on row 32 + 2 = 34, column 16 * 4 % 64 = 0. Slices in the padding aren't copied,
		   yet src_y still moves past them. */
		row = th * (i / (th * f)) + i % th;
		col = (tw * (i / th)) % u32Pitch;
		if (col < u32Width && row < u32Height)
			memcpy(dst + col + u32Width * row, src_y,
			       col == g ? e : tw);
	}

	dst_u = dst + u32Width * u32Height;
	dst_v = dst_u + u32Width * u32Height / 4;
	for (j = 0; j < rows_c * f; j++, src_uv += tw) {
		col = (tw * (j / th)) % u32Pitch;
		row = th * (j / (th * f)) + j % th;
		if (col >= u32Width || row >= u32Height / 2)
			continue;
		n = col == g ? e : tw;
		/* UV bytes alternate, U at even k and V at odd k, and each output plane has half the
		   width. At col 16, k = 3 goes to V column 9. */
		for (k = 0; k < n; k++) {
			if (k & 1)
				dst_v[u32Width / 2 * row + (col + k) / 2] =
					src_uv[k];
			else
				dst_u[u32Width / 2 * row + (col + k) / 2] =
					src_uv[k];
		}
	}
	return 0;
}
