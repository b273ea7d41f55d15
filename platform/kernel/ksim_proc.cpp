// procfs as a tree the substitute keeps, sequence files over it, and the
// copies across the user boundary that its files make.
#include "ksim.h"

#include <linux/kernel.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>
#include <linux/uaccess.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>

// Holds a tree of named entries, each a folder or a file with its operations, and lets tests read
// and write the files by path. An access finds the entry, pins it by raising `users` and runs the
// operations outside the tree's mutex, while removal waits for that count to reach zero. Files
// opened with single_open keep a seq_file in private_data: seq_read renders the whole record
// through `show` on the first read and serves slices of it, and single_release frees it.
struct proc_dir_entry {
    std::string name;
    umode_t mode = 0;
    bool is_dir = false;
    const file_operations *fops = nullptr;
    void *data = nullptr;
    proc_dir_entry *parent = nullptr;
    std::list<proc_dir_entry *> children;
    int users = 0; // readers and writers inside the file's operations
};

namespace {

struct Proc {
    std::mutex mutex; // guards the tree, `leaked` and every entry's users
    std::condition_variable unused;
    proc_dir_entry root;
    // Entries stranded below removed folders; ksim_proc_count adds them to those still in the
    // tree.
    int leaked = 0;
    std::list<proc_dir_entry *> orphans; // removed folders that kept entries
};

Proc &proc()
{
    static Proc *p = new Proc;
    return *p;
}

proc_dir_entry *child_locked(proc_dir_entry *dir, const std::string &name)
{
    for (proc_dir_entry *e : dir->children)
        if (e->name == name)
            return e;
    return nullptr;
}

// Walks the path one component at a time and skips empty ones, so "a//b" and "/a/b/" both find
// "a/b". For "a/b", the first turn takes "a" and leaves "b". A missing component ends the walk
// with null, and a path naming the root also gives null.
proc_dir_entry *lookup_locked(const char *path)
{
    proc_dir_entry *e = &proc().root;
    std::string rest = path;
    while (!rest.empty() && e != nullptr) {
        const size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        if (!part.empty())
            e = child_locked(e, part);
    }
    return e == &proc().root ? nullptr : e;
}

// Counts everything below `dir` but not `dir` itself: a file beside a folder holding one file
// makes 3.
int count_locked(const proc_dir_entry *dir)
{
    int n = 0;
    for (const proc_dir_entry *e : dir->children)
        n += 1 + count_locked(e);
    return n;
}

proc_dir_entry *create(const char *name, umode_t mode, proc_dir_entry *parent, bool is_dir,
                       const file_operations *fops, void *data)
{
    // A slash would make the entry unreachable, because lookup_locked splits paths there.
    if (name == nullptr || *name == '\0' || std::strchr(name, '/') != nullptr)
        return nullptr;
    if (ksim_fault_point())
        return nullptr;
    Proc &p = proc();
    std::lock_guard<std::mutex> lock(p.mutex);
    proc_dir_entry *dir = parent != nullptr ? parent : &p.root;
    // The root never has is_dir set, so it needs its own exception.
    if (!dir->is_dir && dir != &p.root)
        return nullptr;
    // Names are unique within a folder, which lets child_locked stop at its first match.
    if (child_locked(dir, name) != nullptr) {
        printk(KERN_WARNING "proc_dir_entry '%s/%s' already registered\n", dir->name.c_str(), name);
        return nullptr;
    }
    auto *e = new proc_dir_entry;
    e->name = name;
    e->mode = mode;
    e->is_dir = is_dir;
    e->fops = fops;
    e->data = data;
    e->parent = dir;
    dir->children.push_back(e);
    return e;
}

// Detaches `e` once no file operation runs on it. A directory that still
// has entries leaks them, as the kernel does, with its warning.
void remove_locked(std::unique_lock<std::mutex> &lock, proc_dir_entry *e)
{
    Proc &p = proc();
    // The wait gives up the mutex, so running operations can finish and lower the count. It
    // returns with the mutex held and the count at zero, so no new user can get in before the
    // entry is detached. An operation that removes its own entry would wait here for itself.
    p.unused.wait(lock, [e] { return e->users == 0; });
    e->parent->children.remove(e);
    if (!e->children.empty()) {
        printk(KERN_WARNING "remove_proc_entry: removing non-empty directory '%s', "
                            "leaking at least '%s'\n",
               e->name.c_str(), e->children.front()->name.c_str());
        // Adds the stranded entries only; the removed folder itself is not counted.
        p.leaked += count_locked(e);
        p.orphans.push_back(e);
        return; // the children keep pointing at it
    }
    delete e;
}

// Runs `op` on an opened file of the entry at `path`.
template <typename Op> int with_open_file(const char *path, Op op)
{
    Proc &p = proc();
    proc_dir_entry *e;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        e = path != nullptr ? lookup_locked(path) : nullptr;
        if (e == nullptr)
            return -ENOENT;
        if (e->is_dir)
            return -EISDIR;
        // Pins the entry: remove_locked will not delete it until the count drops again, so `e`
        // stays valid after the mutex is released.
        ++e->users;
    }
    inode node{e->data};
    file f{};
    f.f_inode = &node;
    int rc = 0;
    if (e->fops != nullptr && e->fops->open != nullptr)
        rc = e->fops->open(&node, &f);
    // Release is paired with a successful open only, and its result is ignored. `op` may get null
    // operations and has to check for that.
    if (rc == 0) {
        rc = op(e->fops, &f);
        if (e->fops != nullptr && e->fops->release != nullptr)
            e->fops->release(&node, &f);
    }
    std::lock_guard<std::mutex> lock(p.mutex);
    --e->users;
    // Notified with the mutex still held; once it is released, a waiting remover may delete `e`.
    p.unused.notify_all();
    return rc;
}

constexpr size_t kSeqFirstSize = 4096;
constexpr size_t kSeqMaxSize = 1u << 20;

} // namespace

extern "C" {

struct proc_dir_entry *proc_mkdir(const char *name, struct proc_dir_entry *parent)
{
    return create(name, 0555, parent, true, nullptr, nullptr);
}

struct proc_dir_entry *proc_create_data(const char *name, umode_t mode,
                                        struct proc_dir_entry *parent,
                                        const struct file_operations *fops, void *data)
{
    return create(name, mode, parent, false, fops, data);
}

// Removes a direct child of `parent`, or of the root if that is null. `name` is a single
// component, not a path.
void remove_proc_entry(const char *name, struct proc_dir_entry *parent)
{
    Proc &p = proc();
    std::unique_lock<std::mutex> lock(p.mutex);
    proc_dir_entry *dir = parent != nullptr ? parent : &p.root;
    proc_dir_entry *e = name != nullptr ? child_locked(dir, name) : nullptr;
    if (e == nullptr) {
        lock.unlock();
        printk(KERN_WARNING "remove_proc_entry: %s/%s not found\n", dir->name.c_str(),
               name != nullptr ? name : "(null)");
        return;
    }
    remove_locked(lock, e);
}

void proc_remove(struct proc_dir_entry *entry)
{
    if (entry == nullptr)
        return;
    Proc &p = proc();
    std::unique_lock<std::mutex> lock(p.mutex);
    // Removes the subtree, children first.
    while (!entry->children.empty()) {
        // Taken from the front on every turn, since each recursive call removes that child from
        // the list. The mutex is dropped around the call because proc_remove locks it itself.
        proc_dir_entry *c = entry->children.front();
        lock.unlock();
        proc_remove(c);
        lock.lock();
    }
    remove_locked(lock, entry);
}

void *PDE_DATA(const struct inode *inode)
{
    // with_open_file builds the inode from the entry's data, so an open callback gets back what
    // was given to proc_create_data.
    return inode->i_private;
}

loff_t no_llseek(struct file *file, loff_t offset, int whence)
{
    (void)file;
    (void)offset;
    (void)whence;
    return -ESPIPE;
}

// ---- user copies ----

unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
    if (n == 0)
        return 0;
    if (from == nullptr || ksim_fault_point())
        return n;
    std::memcpy(to, from, n);
    return 0;
}

unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
    if (n == 0)
        return 0;
    if (to == nullptr || ksim_fault_point())
        return n;
    std::memcpy(to, from, n);
    return 0;
}

int kstrtouint_from_user(const char __user *s, size_t count, unsigned int base, unsigned int *res)
{
    char text[32];
    // Leaves a byte for the terminator: 31 characters are accepted and 32 are refused.
    if (count >= sizeof text)
        return -EINVAL;
    if (copy_from_user(text, s, count) != 0)
        return -EFAULT;
    text[count] = '\0';
    return kstrtouint(text, base, res);
}

// ---- sequence files ----

int seq_printf(struct seq_file *m, const char *fmt, ...)
{
    if (m->overflow)
        return -1;
    va_list args;
    va_start(args, fmt);
    const int n = vsnprintf(m->buf + m->count, m->size - m->count, fmt, args);
    va_end(args);
    // vsnprintf returns the length it wanted, without the terminator, so a result equal to the
    // space left is already cut short. With 6 bytes left, 5 characters fit and 6 set overflow. The
    // count then stays put and later calls return at once, leaving seq_read to retry with a larger
    // buffer.
    if (n < 0 || static_cast<size_t>(n) >= m->size - m->count) {
        m->overflow = true;
        return -1;
    }
    m->count += static_cast<size_t>(n);
    return 0;
}

int seq_puts(struct seq_file *m, const char *s)
{
    return seq_printf(m, "%s", s);
}

// The new seq_file starts zeroed, and its null buf tells seq_read that nothing has been rendered
// yet. The file must be closed with single_release, which frees both.
int single_open(struct file *file, int (*show)(struct seq_file *, void *), void *data)
{
    auto *m = new seq_file{};
    m->show = show;
    m->private_data = data;
    file->private_data = m;
    return 0;
}

int single_release(struct inode *inode, struct file *file)
{
    (void)inode;
    auto *m = static_cast<seq_file *>(file->private_data);
    if (m != nullptr) {
        delete[] m->buf;
        delete m;
    }
    file->private_data = nullptr;
    return 0;
}

ssize_t seq_read(struct file *file, char __user *buf, size_t size, loff_t *ppos)
{
    auto *m = static_cast<seq_file *>(file->private_data);
    if (m == nullptr || ppos == nullptr || *ppos < 0)
        return -EINVAL;
    if (m->buf == nullptr) {
        // The record is shown once per open, into a buffer that grows until it fits.
        for (size_t cap = kSeqFirstSize; cap <= kSeqMaxSize; cap *= 2) {
            m->buf = new char[cap];
            m->size = cap;
            m->count = 0;
            m->overflow = false;
            const int rc = m->show(m, nullptr);
            if (rc < 0) {
                delete[] m->buf;
                // Back to null, so the next read renders again instead of using a freed buffer.
                m->buf = nullptr;
                return rc;
            }
            if (!m->overflow)
                break;
            delete[] m->buf;
            m->buf = nullptr;
        }
        if (m->buf == nullptr)
            return -ENOMEM;
    }
    const auto pos = static_cast<size_t>(*ppos);
    if (pos >= m->count)
        return 0;
    // A record of 5000 bytes read 4096 at a time gives 4096, then 904, then 0 for the end. The
    // position moves only after a successful copy.
    const size_t n = size < m->count - pos ? size : m->count - pos;
    if (copy_to_user(buf, m->buf + pos, n) != 0)
        return -EFAULT;
    *ppos += static_cast<loff_t>(n);
    return static_cast<ssize_t>(n);
}

loff_t seq_lseek(struct file *file, loff_t offset, int whence)
{
    // Accepts absolute offsets only, whence 0 being SEEK_SET.
    if (whence != 0 || offset < 0)
        return -EINVAL;
    file->f_pos = offset;
    return offset;
}

// ---- test access ----

int ksim_proc_exists(const char *path)
{
    Proc &p = proc();
    std::lock_guard<std::mutex> lock(p.mutex);
    return path != nullptr && lookup_locked(path) != nullptr;
}

// Reads until the file reports its end or the buffer is full, and returns the length without the
// terminator. Longer content is cut: with a size of 5, at most 4 bytes are read. An error from the
// file is returned as it is, even after earlier bytes arrived, and the buffer is then left
// unterminated.
int ksim_proc_read(const char *path, char *buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return -EINVAL;
    return with_open_file(path, [buf, size](const file_operations *fops, file *f) {
        if (fops == nullptr || fops->read == nullptr)
            return -EINVAL;
        size_t total = 0;
        loff_t pos = 0;
        while (total + 1 < size) {
            const ssize_t n = fops->read(f, buf + total, size - 1 - total, &pos);
            if (n < 0)
                return static_cast<int>(n);
            if (n == 0)
                break;
            total += static_cast<size_t>(n);
        }
        buf[total] = '\0';
        return static_cast<int>(total);
    });
}

// Makes a single write call at position 0, without the terminator, and returns its result, which
// may be a short count or a negative error.
int ksim_proc_write(const char *path, const char *text)
{
    if (text == nullptr)
        return -EINVAL;
    return with_open_file(path, [text](const file_operations *fops, file *f) {
        if (fops == nullptr || fops->write == nullptr)
            return -EINVAL;
        loff_t pos = 0;
        return static_cast<int>(fops->write(f, text, std::strlen(text), &pos));
    });
}

// Counts what is still in the tree plus what removed folders stranded, so entries lost that way
// still show up.
int ksim_proc_count(void)
{
    Proc &p = proc();
    std::lock_guard<std::mutex> lock(p.mutex);
    return count_locked(&p.root) + p.leaked;
}

} // extern "C"
