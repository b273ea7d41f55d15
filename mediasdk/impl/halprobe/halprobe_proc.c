/*
 * halprobe's control file /proc/hal/uttest: writing a node name and
 * decimal numbers stores the numbers for that node and runs its test;
 * reading shows what every node holds. One mutex serialises reads, writes
 * and the tests they start, so a test never sees its numbers change.
 */
#include "halprobe.h"

#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "zu_kcompat.h"

#define HT_DIR_NAME   "hal"
#define HT_FILE_NAME  "uttest"
#define HT_INFO_SIZE  128
#define HT_WRITE_SIZE 1024
#define HT_NUMBER_MAX 65535
/* " 65535" per number */
#define HT_VALUES_SIZE (HT_MAX_CMD_NUM * 6 + 1)

/* The values index ht_nodes, so their order must match the initialisers there; ht_show_help and
   ht_run_test pick a node by comparing addresses. */
enum ht_node_id {
	HT_NODE_VIF,
	HT_NODE_VPE,
	HT_NODE_VENC,
	HT_NODE_VDEC,
	HT_NODE_DIVP,
	HT_NODE_DSIP,
	HT_NODE_AI,
	HT_NODE_AO,
	HT_NODE_NUM
};

static DEFINE_MUTEX(ht_lock);
/* Guarded by ht_lock: */
static struct ht_node ht_nodes[HT_NODE_NUM] = {
	{.name = "vif"},  {.name = "vpe"},  {.name = "venc"}, {.name = "vdec"},
	{.name = "divp"}, {.name = "dsip"}, {.name = "ai"},   {.name = "ao"}};
static char ht_values[HT_VALUES_SIZE];

static char *ht_info;
/* What load created, and so what unload removes. */
static struct proc_dir_entry *ht_dir;
static struct proc_dir_entry *ht_file;

static void ht_show_help(struct ht_node *node)
{
	if (node == &ht_nodes[HT_NODE_VIF])
		HT_VIF_DisplayHelp();
	else if (node == &ht_nodes[HT_NODE_VPE])
		HT_VPE_DisplayHelp();
}

/* The nodes other than vif and vpe have no test: their numbers are stored, 0 comes back, and a
   later read shows them. */
static int ht_run_test(struct ht_node *node)
{
	if (node == &ht_nodes[HT_NODE_VIF])
		return HT_VIF(node->cmds, node->count);
	if (node == &ht_nodes[HT_NODE_VPE])
		return HT_VPE(node->cmds, node->count, node);
	return 0;
}

/* Resets pointer and count together, since the show function takes a node as empty when either is
   zero. Clearing an already empty node is fine, as kfree accepts NULL. */
static void ht_clear_node(struct ht_node *node)
{
	kfree(node->cmds);
	node->cmds = NULL;
	node->count = 0;
}

static struct ht_node *ht_find_node(const char *name)
{
	int i;

	/* A name must fit the node's field with its terminator. */
	if (strlen(name) >= sizeof(ht_nodes[0].name))
		return NULL;
	for (i = 0; i < HT_NODE_NUM; i++)
		if (!strcmp(ht_nodes[i].name, name))
			return &ht_nodes[i];
	return NULL;
}

/* A digit, or a non-zero decimal number up to 65535. */
static int ht_parse_number(const char *word, u16 *value)
{
	unsigned int v;

	/* One character is handled apart so that a plain "0" passes. Longer words must be non-zero, so
	   "00" is refused, as is "65536". */
	if (!word[1]) {
		if (word[0] < '0' || word[0] > '9')
			return -EINVAL;
		*value = word[0] - '0';
		return 0;
	}
	if (kstrtouint(word, 10, &v) || !v || v > HT_NUMBER_MAX)
		return -EINVAL;
	*value = v;
	return 0;
}

/* The next word of *text split at blanks, or NULL at the end. */
static char *ht_next_word(char **text)
{
	char *word;

	while (*text && **text == ' ')
		(*text)++;
	if (!*text || !**text)
		return NULL;
	word = strsep(text, " ");
	return word;
}

/* Runs one command with ht_lock held, cutting text up in place. "vif 0 0 1920 1080 0" finds the
   vif node, stores five numbers and calls HT_VIF with a count of 5. On a bad number, too many
   numbers or a failed test the node ends up empty; after success the numbers stay for reading. */
static int ht_command_locked(char *text)
{
	struct ht_node *node;
	char *rest = text;
	char *name, *word;
	u16 value;
	int rc;

	/* With no blank in the text strsep sets rest to NULL, which ht_next_word takes as the end. A
	   leading blank gives an empty name, which matches no node. */
	name = strsep(&rest, " ");
	node = ht_find_node(name);
	if (!node) {
		pr_info("Bad commands! %s is not exist.\n", name);
		return -EINVAL;
	}
	/* The last command's numbers go whatever this one turns out to be. */
	ht_clear_node(node);

	word = ht_next_word(&rest);
	if (!word) {
		pr_info("Bad commands! too few paramaters.\n");
		ht_show_help(node);
		return -EINVAL;
	}
	if (!strcmp(word, "help")) {
		ht_show_help(node);
		return 0;
	}
	node->cmds = kcalloc(HT_MAX_CMD_NUM, sizeof(*node->cmds), GFP_KERNEL);
	if (!node->cmds)
		return -ENOMEM;
	for (; word; word = ht_next_word(&rest)) {
		/* Checked before storing, so index 99 is the last one written and a 101st number drops the
		   whole command. */
		if (node->count == HT_MAX_CMD_NUM) {
			ht_clear_node(node);
			pr_info("Bad commands! too many parameters.\n");
			return -EINVAL;
		}
		if (ht_parse_number(word, &value)) {
			ht_clear_node(node);
			pr_info("Bad commands! %s is worng format.\n", word);
			ht_show_help(node);
			return -EINVAL;
		}
		node->cmds[node->count] = value;
		pr_info("pu16Cmd point to [%d].\n", node->count);
		node->count++;
	}

	rc = ht_run_test(node);
	if (rc == -1)
		ht_show_help(node);
	if (rc) {
		ht_clear_node(node);
		pr_info("Bad commands! bad format.\n");
		ht_show_help(node);
		return -EINVAL;
	}
	return 0;
}

static ssize_t _HalprobeWrite(struct file *file, const char __user *buf,
			      size_t count, loff_t *ppos)
{
	/* One byte is kept for the terminator, so at most 1023 bytes of a write are used. On success
	   the full count is still returned, which keeps a writer from sending the tail as a second
	   command. */
	size_t len = min_t(size_t, count, HT_WRITE_SIZE - 1);
	char *text;
	int rc;

	text = kmalloc(HT_WRITE_SIZE, GFP_KERNEL);
	if (!text)
		return -ENOMEM;
	if (copy_from_user(text, buf, len)) {
		rc = -EFAULT;
		goto out;
	}
	text[len] = '\0';
	/* echo ends its text with a newline. Left in place it would make "help" miss its match and
	   turn a last "0" into a two-character word, which ht_parse_number refuses. */
	if (len && text[len - 1] == '\n')
		text[len - 1] = '\0';

	mutex_lock(&ht_lock);
	rc = ht_command_locked(text);
	mutex_unlock(&ht_lock);
out:
	kfree(text);
	return rc ? rc : (ssize_t)count;
}

static int _HalprobeProcShow(struct seq_file *m, void *v)
{
	struct ht_node *node;
	size_t len;
	int i, j;

	mutex_lock(&ht_lock);
	seq_printf(m, "%s", ht_info ? ht_info : "");
	for (i = 0; i < HT_NODE_NUM; i++) {
		node = &ht_nodes[i];
		if (!node->count || !node->cmds) {
			seq_printf(m, "%-8s%-24s%-4s\n", node->name, "-",
				   "   -");
			continue;
		}
		pr_info("%s: CmdCnt[%d].\n", node->name, node->count);
		len = 0;
		ht_values[0] = '\0';
		/* snprintf returns the length it wanted, so the test on len keeps the remaining size from
		   wrapping below zero. A full node needs 100 x 6 characters plus the terminator, exactly
		   the buffer's 601 bytes. */
		for (j = 0; j < node->count && len < sizeof(ht_values); j++) {
			len += snprintf(ht_values + len,
					sizeof(ht_values) - len, " %d",
					node->cmds[j]);
			pr_info("cmd%d: %d.\n", j, node->cmds[j]);
		}
		seq_printf(m, "%-8s%-24s%4d\n", node->name, ht_values,
			   node->count);
	}
	mutex_unlock(&ht_lock);
	return 0;
}

static int ht_proc_open(struct inode *inode, struct file *file)
{
	return single_open(file, _HalprobeProcShow, NULL);
}

ZU_PROC_SEQ_OPS(ht_proc_ops, ht_proc_open, _HalprobeWrite);

/* Returns 0 even when a proc entry can't be made: the module then stays loaded without its control
   file, and ht_dir and ht_file left NULL tell halprobe_exit what not to remove. */
static int __init halprobe_init(void)
{
	ht_info = kmalloc(HT_INFO_SIZE, GFP_KERNEL);
	if (ht_info)
		snprintf(ht_info, HT_INFO_SIZE,
			 "hal uttest module - Version: %s\n%-8s%-24s%-4s\n",
			 "v1.0", "UtNode", "Values", "VarCnt");

	ht_dir = proc_mkdir(HT_DIR_NAME, NULL);
	if (!ht_dir) {
		printk(KERN_ALERT "proc_mkdir error!\n");
		return 0;
	}
	ht_file = proc_create(HT_FILE_NAME, 0644, ht_dir, &ht_proc_ops);
	if (!ht_file) {
		remove_proc_entry(HT_DIR_NAME, NULL);
		ht_dir = NULL;
		printk(KERN_ALERT "proc_create error!\n");
		return 0;
	}
	pr_info("%s %s initialised!\n", HT_DIR_NAME, HT_FILE_NAME);
	return 0;
}

static void __exit halprobe_exit(void)
{
	int i;

	/* No reader or writer is left once the file is gone. */
	if (ht_file)
		remove_proc_entry(HT_FILE_NAME, ht_dir);
	if (ht_dir)
		remove_proc_entry(HT_DIR_NAME, NULL);

	mutex_lock(&ht_lock);
	/* The tests give back their frames and outputs first, because they free them by looking up
	   addresses on the buffer list. ht_free_all_buffers then sweeps up what is still listed. */
	ht_vif_release();
	ht_vpe_release();
	for (i = 0; i < HT_NODE_NUM; i++)
		ht_clear_node(&ht_nodes[i]);
	mutex_unlock(&ht_lock);
	ht_free_all_buffers();
	kfree(ht_info);
	pr_info("%s %s removed\n", HT_DIR_NAME, HT_FILE_NAME);
}

module_init(halprobe_init);
module_exit(halprobe_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("HALPROBE TEST");
