// The module loader: each module is a shared object opened in its own
// namespace, so several can hold the same internal names; its parameters
// register from its constructors while it is being opened.
#include "ksim.h"

#include <linux/kernel.h>
#include <linux/module.h>

#include "ksim_internal.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Loads a shared object as a kernel module, hands it its arguments and runs its init and exit
// functions. While dlopen runs, the object's constructors call ksim_param_register, which appends
// to the vector that g_loading points at; ksim_module_load then matches the argument string
// against those records and writes the values straight into the module's variables before init
// starts. Loading and unloading hold g_loader throughout, module callbacks included, so neither
// may be started from a module's init or exit. A successful load is paired with one unload, which
// frees the ksim_module.
struct Param {
    std::string name;
    ksim_param_kind kind;
    void *value;
    unsigned int *count;
    unsigned int max;
};

std::mutex g_loader; // one load or unload at a time, as the kernel's module mutex
// Points at the loading call's local vector for the length of dlopen and is null otherwise.
std::vector<Param> *g_loading = nullptr; // guarded by g_loader

// Converts `text` by the parameter's kind and stores it in `slot`, which stays untouched on
// -EINVAL. The slot is passed apart from p.value because set_param also stores single array
// elements through here.
int set_one(const Param &p, void *slot, const std::string &text)
{
    char *end = nullptr;
    errno = 0;
    switch (p.kind) {
    case KSIM_PARAM_INT: {
        // Base 0 lets the prefix choose the radix: "0x10" gives 16 and "010" gives 8.
        const long v = std::strtol(text.c_str(), &end, 0);
        if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
            return -EINVAL;
        *static_cast<int *>(slot) = static_cast<int>(v);
        return 0;
    }
    case KSIM_PARAM_UINT: {
        const unsigned long v = std::strtoul(text.c_str(), &end, 0);
        // strtoul accepts a minus sign and wraps the result, so "-1" would turn into a huge number
        // unless the sign is refused first.
        if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || v > UINT32_MAX)
            return -EINVAL;
        *static_cast<unsigned int *>(slot) = static_cast<unsigned int>(v);
        return 0;
    }
    case KSIM_PARAM_LONG: {
        const long v = std::strtol(text.c_str(), &end, 0);
        if (*end != '\0' || errno != 0)
            return -EINVAL;
        *static_cast<long *>(slot) = v;
        return 0;
    }
    case KSIM_PARAM_ULONG: {
        const unsigned long v = std::strtoul(text.c_str(), &end, 0);
        if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0)
            return -EINVAL;
        *static_cast<unsigned long *>(slot) = v;
        return 0;
    }
    case KSIM_PARAM_BOOL:
        // A bare word such as `debug` arrives as empty text and switches the flag on.
        if (text == "1" || text == "y" || text == "Y" || text.empty()) {
            *static_cast<bool *>(slot) = true;
            return 0;
        }
        if (text == "0" || text == "n" || text == "N") {
            *static_cast<bool *>(slot) = false;
            return 0;
        }
        return -EINVAL;
    case KSIM_PARAM_CHARP: {
        // The text must outlive the module: kept until the process ends.
        static auto *texts = new std::deque<std::string>; // guarded by g_loader
        // push_back on a deque leaves the existing strings in place, so pointers handed out
        // earlier stay valid; a vector could move them when it grows.
        texts->push_back(text);
        *static_cast<char **>(slot) = texts->back().data();
        return 0;
    }
    }
    return -EINVAL;
}

size_t slot_size(ksim_param_kind kind)
{
    switch (kind) {
    case KSIM_PARAM_INT:
    case KSIM_PARAM_UINT:
        return sizeof(int);
    case KSIM_PARAM_LONG:
    case KSIM_PARAM_ULONG:
        return sizeof(long);
    case KSIM_PARAM_BOOL:
        return sizeof(bool);
    case KSIM_PARAM_CHARP:
        return sizeof(char *);
    }
    return 0;
}

// A parameter with no count pointer and a max of 1 is a scalar and takes the value whole, commas
// included. Anything else is an array, split at commas and limited to p.max items.
int set_param(const Param &p, const std::string &value)
{
    if (p.count == nullptr && p.max == 1)
        return set_one(p, p.value, value);
    std::vector<std::string> items;
    std::stringstream in(value);
    for (std::string item; std::getline(in, item, ',');)
        items.push_back(item);
    if (items.empty() || items.size() > p.max)
        return -EINVAL;
    // For an int array, "3,5,7" fills byte offsets 0, 4 and 8 and sets the count to 3. If an item
    // fails, the earlier ones are already stored and the count keeps its old value.
    for (size_t i = 0; i < items.size(); ++i) {
        const int rc = set_one(p, static_cast<char *>(p.value) + i * slot_size(p.kind), items[i]);
        if (rc != 0)
            return rc;
    }
    if (p.count != nullptr)
        *p.count = static_cast<unsigned int>(items.size());
    return 0;
}

// Splits `args` at whitespace with no quoting, so a value cannot contain a space. The first bad
// word ends the parse with earlier words already applied; ksim_module_load then closes the object.
int parse_args(const std::vector<Param> &params, const char *args, const std::string &path)
{
    std::stringstream in(args != nullptr ? args : "");
    for (std::string word; in >> word;) {
        const size_t eq = word.find('=');
        // Without '=', eq is npos, so the name is the whole word and the value is empty.
        const std::string name = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        const Param *found = nullptr;
        for (const Param &p : params)
            if (p.name == name)
                found = &p;
        if (found == nullptr) {
            printk(KERN_WARNING "%s: Unknown parameter `%s'\n", path.c_str(), name.c_str());
            return -ENOENT;
        }
        if (set_param(*found, value) != 0) {
            printk(KERN_WARNING "%s: `%s' invalid for parameter `%s'\n", path.c_str(),
                   value.c_str(), name.c_str());
            return -EINVAL;
        }
    }
    return 0;
}

} // namespace

struct ksim_module {
    std::string path;
    void *handle = nullptr;
    const void *base = nullptr;
    void (*exit)(void) = nullptr;
};

extern "C" {

void ksim_param_register(const char *name, enum ksim_param_kind kind, void *value,
                         unsigned int *count, unsigned int max, umode_t perm)
{
    (void)perm;
    // Only while the loader opens a module, which holds g_loader.
    if (g_loading != nullptr)
        g_loading->push_back(Param{name, kind, value, count, max});
}

struct ksim_module *ksim_module_load(const char *path, const char *args, int *result)
{
    int dummy;
    int &rc = result != nullptr ? *result : dummy;
    if (path == nullptr) {
        rc = -EINVAL;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_loader);
    std::vector<Param> params;
    // Must be set before dlopen, since the constructors run inside that call, and cleared right
    // after it, because `params` dies with this function.
    g_loading = &params;
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    g_loading = nullptr;
    if (handle == nullptr) {
        printk(KERN_ERR "%s: cannot open: %s\n", path, dlerror());
        rc = -ENOEXEC;
        return nullptr;
    }
    auto init = reinterpret_cast<int (*)(void)>(dlsym(handle, "init_module"));
    auto exit = reinterpret_cast<void (*)(void)>(dlsym(handle, "cleanup_module"));
    if (init == nullptr) {
        printk(KERN_ERR "%s: no init_module\n", path);
        dlclose(handle);
        rc = -ENOEXEC;
        return nullptr;
    }
    rc = parse_args(params, args, path);
    if (rc != 0) {
        dlclose(handle);
        return nullptr;
    }
    auto *mod = new ksim_module;
    mod->path = path;
    mod->handle = handle;
    // The address of init lies inside the object, which is enough to find the base its allocations
    // are counted under.
    mod->base = ksim::object_base_of(reinterpret_cast<const void *>(init));
    mod->exit = exit;
    rc = init();
    if (rc < 0) {
        // The exit function is not run after a failed init, so init has to undo its own work;
        // whatever it still holds is reported here. The caller gets init's negative code through
        // rc.
        const long left = ksim::allocations_owned_by(mod->base);
        if (left != 0)
            printk(KERN_ERR "%s: failed init left %ld allocation(s)\n", path, left);
        dlclose(handle);
        delete mod;
        return nullptr;
    }
    if (rc > 0)
        printk(KERN_WARNING "%s: init suspiciously returned %d, it should follow 0/-E "
                            "convention\n",
               path, rc);
    // A positive return counts as success after the warning, so the caller sees 0.
    rc = 0;
    return mod;
}

// Returns how many allocations the module still held after its exit function, or -EINVAL for a
// null module. `mod` is deleted and must not be used again.
int ksim_module_unload(struct ksim_module *mod)
{
    if (mod == nullptr)
        return -EINVAL;
    std::lock_guard<std::mutex> lock(g_loader);
    if (mod->exit != nullptr)
        mod->exit();
    // Counted once exit has had its chance to free, and before dlclose, after which another object
    // could be mapped at the same base.
    const long left = ksim::allocations_owned_by(mod->base);
    if (left != 0)
        printk(KERN_ERR "%s: unloaded with %ld allocation(s) not freed\n", mod->path.c_str(), left);
    dlclose(mod->handle);
    delete mod;
    return static_cast<int>(left);
}

// The address found lies in a loaded object, so it must not be used after the module is unloaded.
void *ksim_module_symbol(struct ksim_module *mod, const char *name)
{
    if (mod == nullptr || name == nullptr)
        return nullptr;
    return dlsym(mod->handle, name);
}

} // extern "C"
