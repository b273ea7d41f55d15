// The ALSA core as a driver meets it on the host: a table of cards, PCM
// devices with substreams that tests open and run as an application would
// (hw_params refined against the runtime's hardware and the recorded
// constraints), controls with their notifications, period notifications
// and suspend.
#include "ksim_sound.h"

#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/spinlock.h>
#include <linux/string.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

// The kernel holds the stream lock with interrupts off: trigger and pointer
// run so.
class StreamIrqsOff {
  public:
    // Callers take the stream's mutex before constructing this, and interrupts come back on before
    // the mutex is released. Keep that nesting when adding a caller.
    StreamIrqsOff() { ksim_local_irq_disable(); }
    ~StreamIrqsOff() { ksim_local_irq_enable(); }
    StreamIrqsOff(const StreamIrqsOff &) = delete;
    StreamIrqsOff &operator=(const StreamIrqsOff &) = delete;
};

// Created with its PCM and reused from one open to the next: opening resets the runtime,
// constraints, periods and position, while the preallocated buffer stays. Its address must not
// change, because substream->ksim, runtime.ksim and substream->runtime all lead into it.
struct SubstreamState {
    snd_pcm_substream *substream = nullptr;
    // The stream lock: trigger and the core's pointer reads and period
    // notifications run under it, as in the kernel.
    std::mutex lock;
    // Below: guarded by `lock` (open, state, periods) or touched only by the
    // thread driving the stream (the rest).
    bool open = false;
    // Set once hw_params succeeds and cleared on close. It decides whether closing calls the
    // driver's hw_free, and transfers are refused while it is false.
    bool setup = false;
    ksim_pcm_state state = KSIM_PCM_OPEN;
    snd_pcm_runtime runtime{};
    // Frames transferred since the last open or prepare. It keeps counting past the end of the
    // ring and is reduced modulo buffer_size where an offset is needed.
    snd_pcm_uframes_t appl = 0;
    // Filled through the snd_pcm_hw_constraint_ calls, which find this state by runtime->ksim, and
    // checked by acceptable().
    std::vector<ksim_pcm_constraint> constraints;
    // Pairs of the jiffies value and the driver's pointer at a period notification. Cleared on
    // open rather than on close, so a test can still read them after closing the stream.
    std::vector<std::pair<unsigned long, snd_pcm_uframes_t>> periods;
    std::vector<unsigned char> prealloc;
    // Largest size snd_pcm_lib_malloc_pages will grant. It is never below the size of prealloc.
    size_t prealloc_max = 0;
    std::vector<unsigned char> grown; // a buffer above the preallocated size
};

// Owns the PCM together with its substreams. Both arrays are indexed by direction, and
// substreams[d][n] belongs to states[d][n]. The unique_ptrs keep addresses fixed while the vectors
// grow, which the next links and ksim pointers rely on.
struct PcmState {
    snd_pcm pcm{};
    std::vector<std::unique_ptr<snd_pcm_substream>> substreams[2];
    std::vector<std::unique_ptr<SubstreamState>> states[2];
};

// Entries are stored by value, so adding a control may move them. Hold on to the snd_kcontrol
// pointer, which stays put, rather than to an entry.
struct ControlEntry {
    snd_kcontrol *kctl;
    std::vector<unsigned int> notified; // masks, guarded by Sound::mutex
};

// Owns everything hanging off one card except the controls, which are raw pointers that
// snd_card_free passes to delete_control before deleting this.
struct CardState {
    snd_card card{};
    // Backing store for card.private_data. It is sized once in snd_card_new and must not be
    // resized later, or the driver's pointer would dangle.
    std::vector<unsigned char> priv;
    bool registered = false;
    std::vector<std::unique_ptr<PcmState>> pcms;
    std::vector<ControlEntry> controls;
};

struct Sound {
    std::mutex mutex; // guards slots, cards, controls_alive and notifications
    // A slot is taken from snd_card_new on, before registration, so a card number is reserved even
    // while ksim_snd_card does not yet return the card.
    CardState *slots[SNDRV_CARDS] = {};
    std::set<CardState *> cards;
    // Counts controls from snd_ctl_new1 until delete_control, whether or not they were added to a
    // card. A control that a driver creates and then drops therefore still shows in
    // ksim_snd_ctl_alive.
    int controls_alive = 0;
};

Sound &sound()
{
    // Allocated once and never destroyed, so code that runs during program exit still finds a live
    // mutex.
    static Sound *s = new Sound;
    return *s;
}

CardState *card_state(snd_card *card)
{
    return static_cast<CardState *>(card->ksim);
}

SubstreamState *state_of(snd_pcm_substream *s)
{
    return static_cast<SubstreamState *>(s->ksim);
}

SubstreamState *state_of(snd_pcm_runtime *runtime)
{
    return static_cast<SubstreamState *>(runtime->ksim);
}

// Takes Sound::mutex itself. That mutex is not recursive, so a caller holding it must release it
// first, as snd_ctl_add does.
void delete_control(snd_kcontrol *kctl)
{
    delete kctl;
    std::lock_guard<std::mutex> lock(sound().mutex);
    --sound().controls_alive;
}

// Zero marks a format that is not modelled. acceptable() turns such a request down even if the
// driver lists the format.
unsigned int sample_bits_of(snd_pcm_format_t format)
{
    switch (format) {
    case SNDRV_PCM_FORMAT_S8:
    case SNDRV_PCM_FORMAT_U8:
        return 8;
    case SNDRV_PCM_FORMAT_S16_LE:
        return 16;
    case SNDRV_PCM_FORMAT_S32_LE:
        return 32;
    default:
        return 0;
    }
}

unsigned int rate_bit(unsigned int rate)
{
    // The order is the contract: the index of a rate is its bit in the SNDRV_PCM_RATE_ masks. For
    // example, 44100 sits at index 6 and gives 1 << 6 = 0x40. Inserting a rate in the middle would
    // shift the bits of those after it.
    static const unsigned int rates[] = {5512,  8000,  11025, 16000, 22050,  32000, 44100,
                                         48000, 64000, 88200, 96000, 176400, 192000};
    for (unsigned int i = 0; i < sizeof rates / sizeof rates[0]; ++i)
        if (rates[i] == rate)
            return 1u << i;
    // With no bit for the rate, the request passes only if the hardware declares
    // SNDRV_PCM_RATE_CONTINUOUS.
    return 0;
}

bool interleaved(snd_pcm_access_t access)
{
    return access == SNDRV_PCM_ACCESS_MMAP_INTERLEAVED || access == SNDRV_PCM_ACCESS_RW_INTERLEAVED;
}

// The request against the runtime's hardware and the driver's constraints.
bool acceptable(const SubstreamState &st, const ksim_pcm_request &r)
{
    const snd_pcm_hardware &hw = st.runtime.hw;
    const bool mmap = r.access == SNDRV_PCM_ACCESS_MMAP_INTERLEAVED ||
                      r.access == SNDRV_PCM_ACCESS_MMAP_NONINTERLEAVED;
    // Access is checked twice: the layout needs its own info flag, and the mmap variants need
    // SNDRV_PCM_INFO_MMAP as well.
    if (!(hw.info &
          (interleaved(r.access) ? SNDRV_PCM_INFO_INTERLEAVED : SNDRV_PCM_INFO_NONINTERLEAVED)))
        return false;
    if (mmap && !(hw.info & SNDRV_PCM_INFO_MMAP))
        return false;
    const unsigned int sample_bits = sample_bits_of(r.format);
    if (sample_bits == 0 || !(hw.formats & (1ULL << r.format)))
        return false;
    // The rate must lie within the range and also be listed. With a range of 8000 to 48000 but
    // only the 48000 bit set, 44100 is refused.
    if (r.rate < hw.rate_min || r.rate > hw.rate_max ||
        !((hw.rates & SNDRV_PCM_RATE_CONTINUOUS) || (hw.rates & rate_bit(r.rate))))
        return false;
    if (r.channels < hw.channels_min || r.channels > hw.channels_max)
        return false;
    // Rejecting a zero period here protects the division and the modulo below. A buffer shorter
    // than its period is refused as well, so periods is at least 1.
    if (r.period_frames == 0 || r.buffer_frames < r.period_frames)
        return false;
    // For 16-bit stereo a frame is 16 * 2 / 8 = 4 bytes, so a period of 256 frames is 1024 bytes
    // and a buffer of 1024 frames is 4096 bytes.
    const size_t frame_bytes = sample_bits * r.channels / 8;
    const size_t period_bytes = r.period_frames * frame_bytes;
    const size_t buffer_bytes = r.buffer_frames * frame_bytes;
    // Rounds down: 1024 frames in periods of 300 count as 3, and the remainder of 124 matters only
    // to an integer constraint.
    const unsigned long periods = r.buffer_frames / r.period_frames;
    if (period_bytes < hw.period_bytes_min || period_bytes > hw.period_bytes_max ||
        buffer_bytes > hw.buffer_bytes_max || periods < hw.periods_min || periods > hw.periods_max)
        return false;
    // Two kinds of constraint take effect here: integer or min/max on PERIODS, and min/max on
    // BUFFER_BYTES. Others are recorded and can be read back by a test, but do not narrow the
    // request.
    for (const ksim_pcm_constraint &c : st.constraints) {
        if (c.var == SNDRV_PCM_HW_PARAM_PERIODS) {
            if (c.integer ? r.buffer_frames % r.period_frames != 0
                          : periods < c.min || periods > c.max)
                return false;
        } else if (c.var == SNDRV_PCM_HW_PARAM_BUFFER_BYTES && !c.integer) {
            if (buffer_bytes < c.min || buffer_bytes > c.max)
                return false;
        }
    }
    return true;
}

// The driver callbacks run without the stream lock. A close that waits for an interrupt handler
// blocked in snd_pcm_period_elapsed would otherwise never return. The lock is taken at the end, to
// reset the state.
void close_locked_out(snd_pcm_substream *s)
{
    SubstreamState *st = state_of(s);
    if (st->setup && s->ops->hw_free != nullptr)
        s->ops->hw_free(s);
    if (s->ops->close != nullptr)
        s->ops->close(s);
    // Must come after the driver's close, which may still use runtime->private_data, and before
    // the runtime is reset below, which wipes this pointer.
    if (st->runtime.private_free != nullptr)
        st->runtime.private_free(&st->runtime);
    std::lock_guard<std::mutex> lock(st->lock);
    st->open = false;
    st->setup = false;
    st->state = KSIM_PCM_OPEN;
    // Drops the driver's hardware description and the DMA pointers along with the rest. From here
    // until the next open substream->runtime is null.
    st->runtime = snd_pcm_runtime{};
    st->grown.clear();
    s->runtime = nullptr;
    s->private_data = nullptr;
}

// Moves frames between the application's buffer and the DMA buffer when
// the driver has no copy of its own.
int dma_transfer(snd_pcm_substream *s, int channel, unsigned char *buf, snd_pcm_uframes_t frames)
{
    snd_pcm_runtime *rt = s->runtime;
    SubstreamState *st = state_of(s);
    // Happens when the driver has set no dma_area, for instance because its hw_params did not
    // allocate a buffer.
    if (rt->dma_area == nullptr)
        return -EINVAL;
    const bool playback = s->stream == SNDRV_PCM_STREAM_PLAYBACK;
    // A negative channel means interleaved data, moved a whole frame at a time. Otherwise one
    // sample of the given channel is moved.
    const size_t unit = (channel < 0 ? rt->frame_bits : rt->sample_bits) / 8;
    // Non-interleaved channels lie one after another, each buffer_size samples long. With 16-bit
    // samples and 1024 frames, channel 1 starts at byte 1 * 1024 * 2 = 2048.
    const size_t base = channel < 0 ? 0 : channel * rt->buffer_size * unit;
    for (snd_pcm_uframes_t done = 0; done < frames; ++done) {
        // Wraps frame by frame, so a transfer may cross the end of the ring. With appl at 1020 in
        // a ring of 1024, the frame at done = 10 lands at 1030 % 1024 = 6.
        const size_t at = base + ((st->appl + done) % rt->buffer_size) * unit;
        // Guards against a DMA buffer smaller than the configured geometry. Frames before this one
        // have been moved already, but the caller does not advance appl on an error.
        if (at + unit > rt->dma_bytes)
            return -EFAULT;
        if (playback)
            std::memcpy(rt->dma_area + at, buf + done * unit, unit);
        else
            std::memcpy(buf + done * unit, rt->dma_area + at, unit);
    }
    return 0;
}

} // namespace

extern "C" {

// ---- cards ----

int snd_card_new(struct device *parent, int idx, const char *xid, struct module *module,
                 int extra_size, struct snd_card **card_ret)
{
    if (card_ret == nullptr || extra_size < 0)
        return -EINVAL;
    *card_ret = nullptr;
    // A test can make the call fail here, before a slot is taken or memory allocated, so there is
    // nothing to undo.
    if (ksim_fault_point())
        return -ENOMEM;
    Sound &s = sound();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A negative idx asks for the lowest free slot: with 0 and 1 taken, the card becomes number 2.
    // An explicit idx is never moved elsewhere and gives -EBUSY if it is occupied.
    if (idx < 0) {
        for (int i = 0; i < SNDRV_CARDS && idx < 0; ++i)
            if (s.slots[i] == nullptr)
                idx = i;
        if (idx < 0)
            return -ENODEV;
    } else if (idx >= SNDRV_CARDS) {
        return -ENODEV;
    } else if (s.slots[idx] != nullptr) {
        return -EBUSY;
    }
    auto *cs = new CardState;
    cs->priv.assign(static_cast<size_t>(extra_size), 0);
    snd_card &card = cs->card;
    card.number = idx;
    if (xid != nullptr)
        strlcpy(card.id, xid, sizeof card.id);
    // Null when the driver asked for no extra space, otherwise zeroed memory that lives as long as
    // the card.
    card.private_data = cs->priv.empty() ? nullptr : cs->priv.data();
    card.module = module;
    card.dev = parent;
    card.ksim = cs;
    s.slots[idx] = cs;
    s.cards.insert(cs);
    *card_ret = &card;
    return 0;
}

int snd_card_register(struct snd_card *card)
{
    if (card == nullptr)
        return -EINVAL;
    if (ksim_fault_point())
        return -ENOMEM;
    // The driver's name serves as the id if none was given to snd_card_new or set since.
    if (card->id[0] == '\0')
        strlcpy(card->id, card->driver, sizeof card->id);
    std::lock_guard<std::mutex> lock(sound().mutex);
    card_state(card)->registered = true;
    return 0;
}

int snd_card_free(struct snd_card *card)
{
    if (card == nullptr)
        return -EINVAL;
    CardState *cs = card_state(card);
    {
        std::lock_guard<std::mutex> lock(sound().mutex);
        // Cleared before the teardown starts, so ksim_snd_card stops returning the card while its
        // streams are being closed.
        cs->registered = false;
    }
    // What applications still hold is closed first, as a disconnect does.
    for (auto &pcm : cs->pcms)
        for (auto &dir : pcm->states)
            for (auto &st : dir) {
                bool open;
                {
                    // The lock covers just the read of the flag. close_locked_out takes the same
                    // mutex, so holding it across that call would deadlock.
                    std::lock_guard<std::mutex> lock(st->lock);
                    open = st->open;
                }
                if (open)
                    close_locked_out(st->substream);
            }
    // Runs after the streams are closed, so a driver's hw_free or close can still reach its
    // controls. Sound::mutex is not held, because delete_control takes it.
    for (ControlEntry &c : cs->controls)
        delete_control(c.kctl);
    {
        Sound &s = sound();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.slots[card->number] = nullptr;
        s.cards.erase(cs);
    }
    // Frees the PCMs and the private data too. Pointers obtained from this card, including
    // card->private_data, are invalid afterwards.
    delete cs;
    return 0;
}

void snd_power_change_state(struct snd_card *card, unsigned int state)
{
    std::lock_guard<std::mutex> lock(sound().mutex);
    card->power_state = state;
}

// ---- PCM ----

int snd_pcm_new(struct snd_card *card, const char *id, int device, int playback_count,
                int capture_count, struct snd_pcm **rpcm)
{
    if (rpcm != nullptr)
        *rpcm = nullptr;
    if (card == nullptr || playback_count < 0 || capture_count < 0)
        return -EINVAL;
    if (ksim_fault_point())
        return -ENOMEM;
    CardState *cs = card_state(card);
    // Device numbers are unique within a card, and ksim_snd_pcm looks a PCM up by them.
    for (auto &p : cs->pcms)
        if (p->pcm.device == device)
            return -EBUSY;
    auto ps = std::make_unique<PcmState>();
    snd_pcm &pcm = ps->pcm;
    pcm.card = card;
    pcm.device = device;
    pcm.ksim = ps.get();
    if (id != nullptr)
        strlcpy(pcm.id, id, sizeof pcm.id);
    // Index 0 is playback and 1 is capture, matching the direction values that snd_pcm_set_ops and
    // ksim_snd_pcm_open index with.
    const int counts[2] = {playback_count, capture_count};
    for (int dir = 0; dir < 2; ++dir) {
        pcm.streams[dir].stream = dir;
        pcm.streams[dir].substream_count = static_cast<unsigned int>(counts[dir]);
        snd_pcm_substream *prev = nullptr;
        for (int n = 0; n < counts[dir]; ++n) {
            auto sub = std::make_unique<snd_pcm_substream>();
            auto st = std::make_unique<SubstreamState>();
            sub->pcm = &pcm;
            sub->stream = dir;
            sub->number = n;
            snprintf(sub->name, sizeof sub->name, "subdevice #%d", n);
            sub->ksim = st.get();
            st->substream = sub.get();
            // Links the substreams in ascending number, starting from the stream's head. A
            // direction with a count of 0 keeps a null head, and an open on it returns -EBUSY.
            if (prev != nullptr)
                prev->next = sub.get();
            else
                pcm.streams[dir].substream = sub.get();
            prev = sub.get();
            ps->substreams[dir].push_back(std::move(sub));
            ps->states[dir].push_back(std::move(st));
        }
    }
    if (rpcm != nullptr)
        *rpcm = &pcm;
    // Moving the unique_ptr leaves the PcmState where it is, so the pointer handed out above stays
    // valid.
    cs->pcms.push_back(std::move(ps));
    return 0;
}

void snd_pcm_set_ops(struct snd_pcm *pcm, int direction, const struct snd_pcm_ops *ops)
{
    // Stores the pointer without copying the table, so ops must outlive the PCM. Substreams of the
    // other direction are untouched, and opening one without ops gives -ENODEV.
    for (snd_pcm_substream *s = pcm->streams[direction].substream; s != nullptr; s = s->next)
        s->ops = ops;
}

int snd_pcm_lib_ioctl(struct snd_pcm_substream *substream, unsigned int cmd, void *arg)
{
    (void)substream;
    (void)cmd;
    (void)arg;
    return 0;
}

int snd_pcm_lib_preallocate_pages_for_all(struct snd_pcm *pcm, int type, void *data, size_t size,
                                          size_t max)
{
    (void)type;
    (void)data;
    auto *ps = static_cast<PcmState *>(pcm->ksim);
    for (auto &dir : ps->states)
        for (auto &st : dir) {
            // Gives every substream in both directions its own zeroed buffer. Call it before a
            // stream allocates pages: assigning again may move the storage that a runtime's
            // dma_area points into.
            st->prealloc.assign(size, 0);
            // A max below size, such as 0, is raised to size, which leaves no room to grow beyond
            // the preallocation.
            st->prealloc_max = std::max(size, max);
        }
    return 0;
}

// Meant for the driver's hw_params. Returns 1 when the buffer was set or changed, 0 when the
// present one already has this size, and a negative error otherwise. ksim_snd_pcm_hw_params
// accepts 1 as success.
int snd_pcm_lib_malloc_pages(struct snd_pcm_substream *substream, size_t size)
{
    SubstreamState *st = state_of(substream);
    snd_pcm_runtime *rt = substream->runtime;
    if (size > st->prealloc_max)
        return -ENOMEM;
    if (rt->dma_area != nullptr && rt->dma_bytes == size)
        return 0;
    // With 64 KiB preallocated and a maximum of 128 KiB, a request for 32 KiB uses the
    // preallocation, 96 KiB goes to the separate grown buffer, and 256 KiB was refused above.
    if (size <= st->prealloc.size()) {
        rt->dma_area = st->prealloc.data();
    } else {
        st->grown.assign(size, 0);
        rt->dma_area = st->grown.data();
    }
    rt->dma_bytes = size;
    return 1;
}

int snd_pcm_lib_free_pages(struct snd_pcm_substream *substream)
{
    snd_pcm_runtime *rt = substream->runtime;
    // Only the runtime lets go of the buffer. The preallocated memory stays with the substream for
    // the next hw_params.
    rt->dma_area = nullptr;
    rt->dma_bytes = 0;
    state_of(substream)->grown.clear();
    return 0;
}

int snd_pcm_hw_constraint_integer(struct snd_pcm_runtime *runtime, int var)
{
    if (ksim_fault_point())
        return -ENOMEM;
    // The values are the variable, the integer flag, then min and max, which an integer constraint
    // leaves at 0. Reaching the state through the runtime works even inside the driver's open
    // callback, since ksim is set before that call.
    state_of(runtime)->constraints.push_back({var, 1, 0, 0});
    return 0;
}

int snd_pcm_hw_constraint_minmax(struct snd_pcm_runtime *runtime, int var, unsigned int min,
                                 unsigned int max)
{
    if (ksim_fault_point())
        return -ENOMEM;
    state_of(runtime)->constraints.push_back({var, 0, min, max});
    return 0;
}

// Called by the driver, typically from its interrupt handler. It takes the stream lock, so trigger
// and pointer callbacks, which already run under that lock, must not call it.
void snd_pcm_period_elapsed(struct snd_pcm_substream *substream)
{
    SubstreamState *st = state_of(substream);
    std::lock_guard<std::mutex> lock(st->lock);
    // Late notifications, after a stop, suspend or close, are dropped here. The check also keeps
    // pointer from being called on a closed stream, whose runtime is null.
    if (!st->open || st->state != KSIM_PCM_RUNNING)
        return;
    StreamIrqsOff irqs_off;
    const snd_pcm_uframes_t pos =
        substream->ops->pointer != nullptr ? substream->ops->pointer(substream) : 0;
    st->periods.emplace_back(ksim_jiffies(), pos);
}

int snd_pcm_suspend_all(struct snd_pcm *pcm)
{
    if (pcm == nullptr)
        return 0;
    auto *ps = static_cast<PcmState *>(pcm->ksim);
    int rc = 0;
    for (auto &dir : ps->states)
        for (auto &st : dir) {
            std::lock_guard<std::mutex> lock(st->lock);
            // Streams that are merely set up or prepared get no suspend trigger and keep their
            // state.
            if (!st->open || st->state != KSIM_PCM_RUNNING)
                continue;
            snd_pcm_substream *s = st->substream;
            StreamIrqsOff irqs_off;
            const int r = s->ops->trigger(s, SNDRV_PCM_TRIGGER_SUSPEND);
            // A failing stream stays RUNNING and the loop goes on to the others. The first error
            // is the one returned.
            if (r == 0)
                st->state = KSIM_PCM_SUSPENDED;
            else if (rc == 0)
                rc = r;
        }
    return rc;
}

// ---- controls ----

struct snd_kcontrol *snd_ctl_new1(const struct snd_kcontrol_new *tmpl, void *private_data)
{
    if (tmpl == nullptr || ksim_fault_point())
        return nullptr;
    // Zero-initialised, so id.numid is 0 until snd_ctl_add assigns one, and snd_ctl_notify does
    // not match controls by a numid of 0.
    auto *k = new snd_kcontrol{};
    k->id.iface = tmpl->iface;
    k->id.device = tmpl->device;
    k->id.subdevice = tmpl->subdevice;
    k->id.index = tmpl->index;
    if (tmpl->name != nullptr)
        strlcpy(k->id.name, tmpl->name, sizeof k->id.name);
    // Templates may leave count and access at 0. They then stand for one element and read-write
    // access.
    k->count = tmpl->count != 0 ? tmpl->count : 1;
    k->info = tmpl->info;
    k->get = tmpl->get;
    k->put = tmpl->put;
    k->tlv.p = tmpl->tlv.p;
    k->private_value = tmpl->private_value;
    k->private_data = private_data;
    k->vd[0].access = tmpl->access != 0 ? tmpl->access : SNDRV_CTL_ELEM_ACCESS_READWRITE;
    std::lock_guard<std::mutex> lock(sound().mutex);
    ++sound().controls_alive;
    return k;
}

// Takes ownership of kcontrol whatever the outcome: on failure it is deleted here, so the caller
// must not touch or free it afterwards.
int snd_ctl_add(struct snd_card *card, struct snd_kcontrol *kcontrol)
{
    if (kcontrol == nullptr)
        return -EINVAL;
    if (card == nullptr || ksim_fault_point()) {
        delete_control(kcontrol);
        return card == nullptr ? -EINVAL : -ENOMEM;
    }
    CardState *cs = card_state(card);
    std::unique_lock<std::mutex> lock(sound().mutex);
    for (const ControlEntry &c : cs->controls) {
        if (std::strcmp(c.kctl->id.name, kcontrol->id.name) == 0 &&
            c.kctl->id.index == kcontrol->id.index) {
            // delete_control locks the same mutex, so it has to be released first.
            lock.unlock();
            delete_control(kcontrol);
            return -EBUSY;
        }
    }
    // Numbers start at 1 and follow the order of adding, so the third control gets numid 3. They
    // stay unique because controls leave the list only when the whole card is freed.
    kcontrol->id.numid = static_cast<unsigned int>(cs->controls.size() + 1);
    cs->controls.push_back(ControlEntry{kcontrol, {}});
    return 0;
}

void snd_ctl_notify(struct snd_card *card, unsigned int mask, struct snd_ctl_elem_id *id)
{
    if (card == nullptr || id == nullptr)
        return;
    std::lock_guard<std::mutex> lock(sound().mutex);
    // Accepts either the control's own id, compared by address, or a copy carrying a non-zero
    // numid. An id that matches nothing is ignored.
    for (ControlEntry &c : card_state(card)->controls)
        if (&c.kctl->id == id || (id->numid != 0 && c.kctl->id.numid == id->numid))
            c.notified.push_back(mask);
}

int snd_ctl_boolean_stereo_info(struct snd_kcontrol *kcontrol, struct snd_ctl_elem_info *uinfo)
{
    (void)kcontrol;
    uinfo->type = SNDRV_CTL_ELEM_TYPE_BOOLEAN;
    uinfo->count = 2;
    uinfo->value.integer.min = 0;
    uinfo->value.integer.max = 1;
    return 0;
}

int snd_ctl_enum_info(struct snd_ctl_elem_info *info, unsigned int channels, unsigned int items,
                      const char *const names[])
{
    info->type = SNDRV_CTL_ELEM_TYPE_ENUMERATED;
    info->count = channels;
    info->value.enumerated.items = items;
    // Returning early avoids items - 1 wrapping around and a read from an empty names table.
    if (items == 0)
        return 0;
    // An index past the end is clamped to the last item: asking for 7 of 3 items yields item 2 and
    // its name.
    if (info->value.enumerated.item >= items)
        info->value.enumerated.item = items - 1;
    strlcpy(info->value.enumerated.name, names[info->value.enumerated.item],
            sizeof info->value.enumerated.name);
    return 0;
}

// ---- test access: cards and controls ----

int ksim_snd_card_count(void)
{
    std::lock_guard<std::mutex> lock(sound().mutex);
    return static_cast<int>(sound().cards.size());
}

struct snd_card *ksim_snd_card(int number)
{
    if (number < 0 || number >= SNDRV_CARDS)
        return nullptr;
    std::lock_guard<std::mutex> lock(sound().mutex);
    CardState *cs = sound().slots[number];
    // A card that exists but is not registered is reported as null, although ksim_snd_card_count
    // includes it.
    return cs != nullptr && cs->registered ? &cs->card : nullptr;
}

int ksim_snd_pcm_count(struct snd_card *card)
{
    return card == nullptr ? 0 : static_cast<int>(card_state(card)->pcms.size());
}

struct snd_pcm *ksim_snd_pcm(struct snd_card *card, int device)
{
    if (card == nullptr)
        return nullptr;
    for (auto &p : card_state(card)->pcms)
        if (p->pcm.device == device)
            return &p->pcm;
    return nullptr;
}

size_t ksim_snd_pcm_preallocated(struct snd_pcm *pcm)
{
    auto *ps = static_cast<PcmState *>(pcm->ksim);
    // The first substream can answer for the rest, because preallocation gives them all the same
    // size. A PCM without substreams yields 0.
    for (auto &dir : ps->states)
        for (auto &st : dir)
            return st->prealloc.size();
    return 0;
}

int ksim_snd_ctl_alive(void)
{
    std::lock_guard<std::mutex> lock(sound().mutex);
    return sound().controls_alive;
}

int ksim_snd_ctl_count(struct snd_card *card)
{
    std::lock_guard<std::mutex> lock(sound().mutex);
    return card == nullptr ? 0 : static_cast<int>(card_state(card)->controls.size());
}

struct snd_kcontrol *ksim_snd_ctl_at(struct snd_card *card, int index)
{
    std::lock_guard<std::mutex> lock(sound().mutex);
    if (card == nullptr || index < 0)
        return nullptr;
    auto &controls = card_state(card)->controls;
    return static_cast<size_t>(index) < controls.size() ? controls[index].kctl : nullptr;
}

struct snd_kcontrol *ksim_snd_ctl_find(struct snd_card *card, const char *name)
{
    std::lock_guard<std::mutex> lock(sound().mutex);
    if (card == nullptr || name == nullptr)
        return nullptr;
    for (ControlEntry &c : card_state(card)->controls)
        if (std::strcmp(c.kctl->id.name, name) == 0)
            return c.kctl;
    return nullptr;
}

// Stands in for an application's write: checks access, calls the driver's put and, as the ALSA
// core does, records a value event when put reports a change with a positive result. A return of 0
// means unchanged and leaves no event.
int ksim_snd_ctl_put(struct snd_kcontrol *kctl, struct snd_ctl_elem_value *value)
{
    if (!(kctl->vd[0].access & SNDRV_CTL_ELEM_ACCESS_WRITE) || kctl->put == nullptr)
        return -EPERM;
    // Called without Sound::mutex, since put may itself call snd_ctl_notify, which takes it.
    const int rc = kctl->put(kctl, value);
    if (rc > 0) {
        std::lock_guard<std::mutex> lock(sound().mutex);
        for (CardState *cs : sound().cards)
            for (ControlEntry &c : cs->controls)
                if (c.kctl == kctl)
                    c.notified.push_back(SNDRV_CTL_EVENT_MASK_VALUE);
    }
    return rc;
}

int ksim_snd_ctl_notified(struct snd_kcontrol *kctl, unsigned int mask)
{
    std::lock_guard<std::mutex> lock(sound().mutex);
    int n = 0;
    for (CardState *cs : sound().cards)
        for (ControlEntry &c : cs->controls)
            if (c.kctl == kctl)
                for (unsigned int m : c.notified)
                    if ((m & mask) == mask)
                        ++n;
    return n;
}

// ---- test access: streams ----

int ksim_snd_pcm_open(struct snd_pcm *pcm, int stream, struct snd_pcm_substream **substream)
{
    if (pcm == nullptr || substream == nullptr || stream < 0 || stream > 1)
        return -EINVAL;
    *substream = nullptr;
    auto *ps = static_cast<PcmState *>(pcm->ksim);
    SubstreamState *free_one = nullptr;
    for (auto &st : ps->states[stream]) {
        // The flag is tested and set under the lock, so two concurrent opens cannot claim the same
        // substream.
        std::lock_guard<std::mutex> lock(st->lock);
        if (!st->open) {
            st->open = true;
            free_one = st.get();
            break;
        }
    }
    if (free_one == nullptr)
        return -EBUSY;
    snd_pcm_substream *s = free_one->substream;
    // The runtime has to be in place before the driver's open runs, because that callback fills
    // runtime->hw and records constraints through runtime->ksim. Leftovers from the previous use
    // are cleared first.
    free_one->runtime = snd_pcm_runtime{};
    free_one->runtime.ksim = free_one;
    free_one->constraints.clear();
    free_one->periods.clear();
    free_one->appl = 0;
    s->runtime = &free_one->runtime;
    s->private_data = pcm->private_data;
    const int rc = s->ops != nullptr && s->ops->open != nullptr ? s->ops->open(s) : -ENODEV;
    if (rc != 0) {
        // Gives the substream back so that a later open can claim it. The driver's close is not
        // called after a failed open.
        std::lock_guard<std::mutex> lock(free_one->lock);
        free_one->open = false;
        s->runtime = nullptr;
        s->private_data = nullptr;
        return rc;
    }
    *substream = s;
    return 0;
}

int ksim_snd_pcm_hw_params(struct snd_pcm_substream *substream,
                           const struct ksim_pcm_request *request)
{
    // Writes the accepted geometry to the runtime before calling the driver, whose callback may
    // read either the runtime or params. The state moves to SETUP only if that callback succeeds.
    SubstreamState *st = state_of(substream);
    if (request == nullptr || !acceptable(*st, *request))
        return -EINVAL;
    snd_pcm_runtime *rt = substream->runtime;
    rt->access = request->access;
    rt->format = request->format;
    rt->rate = request->rate;
    rt->channels = request->channels;
    rt->sample_bits = sample_bits_of(request->format);
    rt->frame_bits = rt->sample_bits * request->channels;
    rt->period_size = request->period_frames;
    rt->buffer_size = request->buffer_frames;
    rt->periods = static_cast<unsigned int>(request->buffer_frames / request->period_frames);
    snd_pcm_hw_params params{};
    params.access = request->access;
    params.format = request->format;
    params.rate = request->rate;
    params.channels = request->channels;
    params.period_size = request->period_frames;
    params.buffer_size = request->buffer_frames;
    // 1024 frames of 16-bit stereo make 1024 * 32 / 8 = 4096 bytes.
    params.buffer_bytes = request->buffer_frames * rt->frame_bits / 8;
    const int rc =
        substream->ops->hw_params != nullptr ? substream->ops->hw_params(substream, &params) : 0;
    // Tests for a negative value, not for non-zero, because drivers may pass on the 1 that
    // snd_pcm_lib_malloc_pages returns for a changed buffer.
    if (rc < 0)
        return rc;
    std::lock_guard<std::mutex> lock(st->lock);
    st->setup = true;
    st->state = KSIM_PCM_SETUP;
    return 0;
}

int ksim_snd_pcm_prepare(struct snd_pcm_substream *substream)
{
    SubstreamState *st = state_of(substream);
    const int rc = substream->ops->prepare != nullptr ? substream->ops->prepare(substream) : 0;
    if (rc != 0)
        return rc;
    std::lock_guard<std::mutex> lock(st->lock);
    // Restarts transfers at the beginning of the ring, so a playback test fills the buffer between
    // prepare and start.
    st->appl = 0;
    st->state = KSIM_PCM_PREPARED;
    return 0;
}

int ksim_snd_pcm_trigger(struct snd_pcm_substream *substream, int cmd)
{
    SubstreamState *st = state_of(substream);
    // Held across both the callback and the state change, so snd_pcm_period_elapsed on another
    // thread never sees a started stream that is not yet marked RUNNING.
    std::lock_guard<std::mutex> lock(st->lock);
    int rc;
    {
        StreamIrqsOff irqs_off;
        rc = substream->ops->trigger(substream, cmd);
    }
    // A refused command leaves the state as it was.
    if (rc != 0)
        return rc;
    switch (cmd) {
    case SNDRV_PCM_TRIGGER_START:
    case SNDRV_PCM_TRIGGER_RESUME:
        st->state = KSIM_PCM_RUNNING;
        break;
    case SNDRV_PCM_TRIGGER_SUSPEND:
        st->state = KSIM_PCM_SUSPENDED;
        break;
    case SNDRV_PCM_TRIGGER_STOP:
        // Back to SETUP rather than PREPARED. The hardware parameters remain in force.
        st->state = KSIM_PCM_SETUP;
        break;
    default:
        break;
    }
    return 0;
}

snd_pcm_uframes_t ksim_snd_pcm_pointer(struct snd_pcm_substream *substream)
{
    std::lock_guard<std::mutex> lock(state_of(substream)->lock);
    StreamIrqsOff irqs_off;
    return substream->ops->pointer(substream);
}

int ksim_snd_pcm_transfer(struct snd_pcm_substream *substream, void *buf, snd_pcm_uframes_t frames)
{
    SubstreamState *st = state_of(substream);
    snd_pcm_runtime *rt = substream->runtime;
    // Checked before the modulo below, because buffer_size is 0 until hw_params has run.
    if (!st->setup || !interleaved(rt->access))
        return -EINVAL;
    const snd_pcm_uframes_t pos = st->appl % rt->buffer_size;
    // A driver's own copy gets the wrapped position and channel -1 for interleaved data.
    // dma_transfer works out the position from appl itself.
    const int rc = substream->ops->copy != nullptr
                       ? substream->ops->copy(substream, -1, pos, buf, frames)
                       : dma_transfer(substream, -1, static_cast<unsigned char *>(buf), frames);
    if (rc == 0)
        st->appl += frames;
    return rc;
}

int ksim_snd_pcm_transfer_channels(struct snd_pcm_substream *substream, void **bufs,
                                   snd_pcm_uframes_t frames)
{
    SubstreamState *st = state_of(substream);
    snd_pcm_runtime *rt = substream->runtime;
    if (!st->setup || interleaved(rt->access))
        return -EINVAL;
    const snd_pcm_uframes_t pos = st->appl % rt->buffer_size;
    for (unsigned int c = 0; c < rt->channels; ++c) {
        const int rc =
            substream->ops->copy != nullptr
                ? substream->ops->copy(substream, static_cast<int>(c), pos, bufs[c], frames)
                : dma_transfer(substream, static_cast<int>(c),
                               static_cast<unsigned char *>(bufs[c]), frames);
        if (rc != 0)
            return rc;
    }
    // Advanced once, after the last channel, so that every channel is copied from the same
    // position. If a channel fails, appl stays put, though earlier channels have been moved.
    st->appl += frames;
    return 0;
}

struct page *ksim_snd_pcm_page(struct snd_pcm_substream *substream, unsigned long offset)
{
    return substream->ops->page != nullptr ? substream->ops->page(substream, offset) : nullptr;
}

int ksim_snd_pcm_close(struct snd_pcm_substream *substream)
{
    close_locked_out(substream);
    return 0;
}

enum ksim_pcm_state ksim_snd_pcm_state(struct snd_pcm_substream *substream)
{
    SubstreamState *st = state_of(substream);
    std::lock_guard<std::mutex> lock(st->lock);
    return st->state;
}

// Returns the total number recorded, which may exceed max; at most max entries are written.
// Calling with max 0 therefore asks for the count alone, and either output array may be null.
int ksim_snd_pcm_periods(struct snd_pcm_substream *substream, unsigned long *jiffies_at,
                         snd_pcm_uframes_t *pos, int max)
{
    SubstreamState *st = state_of(substream);
    std::lock_guard<std::mutex> lock(st->lock);
    const int n = static_cast<int>(st->periods.size());
    for (int i = 0; i < n && i < max; ++i) {
        if (jiffies_at != nullptr)
            jiffies_at[i] = st->periods[i].first;
        if (pos != nullptr)
            pos[i] = st->periods[i].second;
    }
    return n;
}

int ksim_snd_pcm_constraints(struct snd_pcm_substream *substream, struct ksim_pcm_constraint *out,
                             int max)
{
    SubstreamState *st = state_of(substream);
    const int n = static_cast<int>(st->constraints.size());
    // As with the periods, the result is the full count even when out is null or too short to hold
    // them.
    for (int i = 0; i < n && i < max && out != nullptr; ++i)
        out[i] = st->constraints[i];
    return n;
}

} // extern "C"
