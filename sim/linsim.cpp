// Simulated libusb-1.0: the calls the driver uses, with the adapter of
// adapter_model.h behind them, and the control interface of linsim.h.
//
// One global simulated bus per process, guarded by one mutex. Transfers that
// wait (reads, time-outs) wait on one condition variable, never sleeping with
// the mutex held; every change that a waiter may care about (new packet,
// unplug, reset, close) notifies it.
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "adapter_model.h"
#include "linsim.h"

#define LIBUSB_EXPORT extern "C" __attribute__((visibility("default")))

// Opaque context handed out by libusb_init; the simulator keeps all of its state elsewhere.
struct libusb_context {
    int unused = 0;
};

// Device object made by libusb_get_device_list as a snapshot of a bus slot. Its instance ties it
// to one plugging, so after an unplug, replug or restart the old object and its handles stop being
// alive.
struct libusb_device {
    // Starts at 1 for the list's own reference; Unref deletes the object at zero.
    int refs = 1;            // under the sim lock
    uint64_t instance = 0;   // which plugging of the device this object saw
    uint16_t vid = 0, pid = 0;
    uint8_t bus = 0, address = 0;
    int adapter = -1;        // adapter index, -1 for another device
};

// Handle from libusb_open. It stays allocated after close while transfers are still running on it.
struct libusb_device_handle {
    libusb_device* dev = nullptr;
    // Set from Sim::epoch at open; any later linsim_reset makes the handle dead.
    uint64_t epoch = 0;      // linsim_reset generation it was opened in
    bool closed = false;
    bool claimed = false;
    int busy = 0;            // transfers in progress; the last one frees a closed handle
};

namespace {

using namespace linsim;

// Marks an unset timer; a wait with this wake time waits until notified.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr int kMaxAdapters = 4;
// 262,144 log entries; once full, new transfers are not logged.
constexpr size_t kLogCapacity = size_t(1) << 18;
constexpr int kDefaultRestartMs = 300;              // time away of a restart when none is scripted
// Gives the host time to read the reply before the adapter powers down, which would clear the
// reply queue.
constexpr uint64_t kLeaveAfterReplyNs = 5000000u;   // a restart after a reply leaves 5 ms later

// Uses the steady clock, the same one WaitUntil converts back into a time point, so deadlines in
// ns compare directly with it.
uint64_t NowNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Id of the calling thread for the transfer log: numbered from 1 in the
// order threads first use the simulator, never reused (pthread_self values
// are reused once a thread has been joined).
uint64_t ThreadId() {
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t id = 0;
    // The first call on each thread takes the next number; later calls return the thread_local
    // copy.
    if (id == 0) id = next.fetch_add(1);
    return id;
}

// One place on the simulated bus, either an adapter or another device; instance is 0 while the
// slot is absent.
struct Slot {
    uint16_t vid = 0, pid = 0;
    uint8_t bus = 1, address = 0;
    int adapter = -1;
    bool present = false;
    bool plugged_before = false;  // enumerated since the last reset
    uint64_t instance = 0;
};

// Locates a log entry in one generation of the log; after a clear the generation differs and
// LogEnd ignores the reference.
struct LogRef {
    long index = -1;
    uint64_t gen = 0;
};

// Parsed scenario; only the items given are applied.
struct Scenario {
    std::optional<int> adapters;
    std::vector<std::pair<uint16_t, uint16_t>> others;
    std::optional<int> traffic;
    std::optional<std::vector<uint8_t>> ids;
    std::optional<int> len;
    std::optional<bool> flood;
    std::optional<bool> needs_bus;
    std::optional<uint32_t> baud;
    std::optional<uint8_t> error_code;
    std::optional<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> versions;
    std::optional<uint8_t> update_status;
    // Reply mode and its parameter (the delay in ms for late).
    std::optional<std::pair<int, int>> reply;
    std::optional<bool> fail_open, fail_config, fail_claim, fail_init;
    std::optional<int> unplug_after_ms, replug_after_ms;
    std::optional<std::pair<int, int>> upd_refuse;           // step, block
    std::optional<std::tuple<int, int, int>> upd_late;       // step, block, ms
    std::optional<bool> upd_prepare_restarts, upd_stay_away;
    std::optional<int> upd_restart_ms;
};

// The whole simulated bus: every member is read and written only with mu held, and waiting
// transfers sleep on cv.
struct Sim {
    std::mutex mu;
    std::condition_variable cv;
    std::once_flag started;

    // Each plugging gets a new number; 0 stays reserved for absent slots.
    uint64_t next_instance = 1;
    // Raised by every reset; handles opened in an earlier epoch are dead.
    uint64_t epoch = 1;
    std::vector<Slot> others;
    Slot adapters[kMaxAdapters];
    // Set by unplugs and restarts; RefreshPresence turns it into presence.
    bool unplugged[kMaxAdapters] = {};
    int adapter_count = 1;
    uint8_t last_address = 0;  // the address given last to a replugged adapter

    bool fail_open = false, fail_config = false, fail_claim = false, fail_init = false;
    // 0 means writes work; LIBUSB_ERROR_TIMEOUT makes them wait out their time-out, and any other
    // code is returned at once.
    int write_error = 0;
    // -1 means no limit; otherwise writes move at most this many bytes and never complete.
    int write_limit = -1;

    AdapterModel model;

    std::vector<linsim_transfer> log;
    uint64_t log_gen = 0;
    bool log_stream = false;

    // Open handles, including ones from earlier epochs that Alive reports dead.
    std::set<libusb_device_handle*> handles;  // not closed
    int open_handles = 0;
    int claimed = 0;
    int configuration = -1;

    // The unplug delay is armed by the scenario and starts running at the first adapter open.
    int unplug_after_ms = -1, replug_after_ms = -1;
    bool unplug_armed = false;
    uint64_t unplug_at = kNever, plug_at = kNever;
    // Restarts of adapters asked for by update packets.
    uint64_t leave_at[kMaxAdapters], back_at[kMaxAdapters];
    // -1 means the adapter stays away after leaving.
    int away_ms[kMaxAdapters];

    // The four adapter slots get fixed ids and addresses 2..5. ResetLocked runs without the lock
    // because no other thread can reach the object yet.
    Sim() {
        for (int i = 0; i < kMaxAdapters; ++i) {
            adapters[i].vid = 0x5A2D;
            adapters[i].pid = 0x0253;
            adapters[i].bus = 1;
            adapters[i].address = uint8_t(2 + i);
            adapters[i].adapter = i;
        }
        ResetLocked();
    }

    // ---- Bus ----
    void RefreshPresence() {
        // A slot is wanted when its index is below adapter_count and it is not unplugged. Coming
        // back gives it a new instance, so old device objects stay dead.
        for (int i = 0; i < kMaxAdapters; ++i) {
            const bool want = i < adapter_count && !unplugged[i];
            Slot& s = adapters[i];
            if (want && !s.present) {
                s.instance = next_instance++;
                // Plugged again (a replug or a restart): the host gives the
                // device a new address, as it does to real hardware.
                if (s.plugged_before) s.address = NewAddress();
                s.plugged_before = true;
            }
            // An absent slot has instance 0, which InstanceAlive never matches.
            if (!want) s.instance = 0;
            s.present = want;
        }
    }

    bool AddressInUse(uint8_t a) const {
        for (const Slot& s : adapters)
            if (s.present && s.address == a) return true;
        for (const Slot& s : others)
            if (s.address == a) return true;
        return false;
    }

    // The next free address after the one given last, as the host counts
    // them (2..127, round and round; 1 is the root hub's).
    uint8_t NewAddress() {
        // Counts upward from the last address given and wraps from 127 to 2; after a reset
        // last_address is 5, so the first replugged adapter gets 6 if that is free. 126 tries
        // cover 2..127 once.
        uint8_t a = last_address;
        for (int tries = 0; tries < 126; ++tries) {
            a = uint8_t(a >= 127 ? 2 : a + 1);
            if (!AddressInUse(a)) break;
        }
        last_address = a;
        return a;
    }

    // Instance 0 belongs to no plugging and is never alive.
    bool InstanceAlive(uint64_t inst) const {
        if (inst == 0) return false;
        for (const Slot& s : adapters)
            if (s.present && s.instance == inst) return true;
        for (const Slot& s : others)
            if (s.present && s.instance == inst) return true;
        return false;
    }

    // Dead when closed, opened before the last reset, or when its device's plugging has gone.
    bool Alive(const libusb_device_handle* h) const {
        return !h->closed && h->epoch == epoch && InstanceAlive(h->dev->instance);
    }

    // Counts live adapter handles; an index of -1 counts them for every adapter.
    int AdapterHandles(int index) const {
        int n = 0;
        for (const libusb_device_handle* h : handles)
            if (Alive(h) && h->dev->adapter >= 0 && (index < 0 || h->dev->adapter == index)) ++n;
        return n;
    }

    // The generator's clock runs while an adapter is open (and the bus runs, when asked).
    void UpdateTraffic(uint64_t now) {
        TrafficGenerator& t = model.traffic;
        // On when some adapter handle is live and, with needs_bus set, the bus runs; SetActive
        // rebases only on an off-to-on change.
        const bool on = AdapterHandles(-1) > 0 && (!t.needs_bus || model.bus_running);
        t.SetActive(on, now);
    }

    // Scenario timers: unplug and replug of the first adapter.
    void Tick(uint64_t now) {
        bool changed = false;
        // The unplug timer fires once; the replug timer is set only when a replug delay was given.
        if (now >= unplug_at) {
            unplug_at = kNever;
            unplugged[0] = true;
            if (replug_after_ms >= 0) plug_at = now + uint64_t(replug_after_ms) * 1000000u;
            changed = true;
        }
        if (now >= plug_at) {
            plug_at = kNever;
            unplugged[0] = false;
            changed = true;
        }
        if (TickRestarts(now)) changed = true;
        // Presence and the traffic gate are recomputed only when a timer fired, and waiters wake
        // to re-check their handles.
        if (changed) {
            RefreshPresence();
            UpdateTraffic(now);
            cv.notify_all();
        }
    }

    // An adapter loses its power: replies and stream packets that were
    // waiting in it are gone, and its bus stops.
    void PowerDown() {
        // Clears the model's queued replies and stream packets and stops its bus.
        model.replies.clear();
        model.stream.clear();
        model.bus_running = false;
    }

    // Restart timers of the adapters (update packets).
    bool TickRestarts(uint64_t now) {
        bool changed = false;
        for (int i = 0; i < kMaxAdapters; ++i) {
            // Leaving unplugs the adapter, powers it down and sets the return time unless it stays
            // away; coming back clears the flag, and RefreshPresence then gives it a new instance
            // and address.
            if (now >= leave_at[i]) {
                leave_at[i] = kNever;
                unplugged[i] = true;
                PowerDown();
                if (away_ms[i] >= 0) back_at[i] = now + uint64_t(away_ms[i]) * 1000000u;
                changed = true;
            }
            if (now >= back_at[i]) {
                back_at[i] = kNever;
                unplugged[i] = false;
                changed = true;
            }
        }
        return changed;
    }

    // The adapter behind a handle restarts: it leaves the bus (at once, or a
    // moment after its reply went out) and returns after the scripted time.
    void StartRestart(int index, int request, uint64_t now) {
        // Indexes outside the adapter slots are ignored.
        if (index < 0 || index >= kMaxAdapters) return;
        const UpdateScript& u = model.upd;
        // stay_away wins; otherwise the scripted time away applies, or 300 ms when none is
        // scripted.
        away_ms[index] = u.stay_away ? -1 : (u.restart_ms >= 0 ? u.restart_ms : kDefaultRestartMs);
        // kRestartNow leaves at once, which drops any queued reply; after a reply the adapter
        // leaves 5 ms later so the reply can be read first.
        leave_at[index] = request == kRestartNow ? now : now + kLeaveAfterReplyNs;
        // The return time is set when the adapter leaves, from away_ms.
        back_at[index] = kNever;
    }

    // Earliest pending timer, or kNever when none is set.
    uint64_t NextEvent() const {
        uint64_t t = std::min(unplug_at, plug_at);
        for (int i = 0; i < kMaxAdapters; ++i) t = std::min({t, leave_at[i], back_at[i]});
        return t;
    }

    // The wait gives up the mutex while asleep; callers loop and re-check everything after any
    // wake-up, notified, timed out or spurious.
    void WaitUntil(std::unique_lock<std::mutex>& lk, uint64_t wake_ns) {
        if (wake_ns == kNever) {
            cv.wait(lk);
        } else {
            const auto tp = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wake_ns));
            cv.wait_until(lk, tp);
        }
    }

    void Unref(libusb_device* d) {
        if (d && --d->refs == 0) delete d;
    }

    void FreeHandle(libusb_device_handle* h) {
        // Drops the device reference the handle took in libusb_open.
        Unref(h->dev);
        delete h;
    }

    // ---- Start state ----
    void ResetLocked() {
        // Raising the epoch first makes every handle open now dead.
        ++epoch;
        others.clear();
        for (bool& u : unplugged) u = false;
        for (int i = 0; i < kMaxAdapters; ++i) {
            Slot& s = adapters[i];
            s.present = false;
            s.plugged_before = false;
            s.instance = 0;
            // Addresses go back to 2..5, and last_address to 5, so a replug after reset draws 6
            // first.
            s.address = uint8_t(2 + i);
        }
        last_address = uint8_t(1 + kMaxAdapters);
        adapter_count = 1;
        RefreshPresence();
        fail_open = fail_config = fail_claim = fail_init = false;
        write_error = 0;
        write_limit = -1;
        // Replacing the model drops its queues, traffic generator, update progress and scripts in
        // one step.
        model = AdapterModel{};
        log.clear();
        // A new log generation makes LogEnd ignore transfers still running.
        ++log_gen;
        log_stream = false;
        open_handles = 0;
        claimed = 0;
        configuration = -1;
        unplug_after_ms = replug_after_ms = -1;
        unplug_armed = false;
        unplug_at = plug_at = kNever;
        for (int i = 0; i < kMaxAdapters; ++i) {
            leave_at[i] = back_at[i] = kNever;
            away_ms[i] = -1;
        }
        // Waiting transfers wake and end with NO_DEVICE, since their handles are now from an old
        // epoch.
        cv.notify_all();
    }

    // ---- Transfer log ----
    LogRef LogBegin(uint8_t ep, int length, unsigned timeout, uint64_t start, const unsigned char* out_data) {
        // A full log yields an empty reference, which LogEnd ignores.
        if (log.size() >= kLogCapacity) return {};
        linsim_transfer t{};
        t.endpoint = ep;
        t.length = length;
        t.result = 0;
        t.transferred = 0;
        t.timeout_ms = timeout;
        t.thread = ThreadId();
        t.start_ns = start;
        t.end_ns = 0;
        // Write data is copied up to its first 64 bytes; read data is filled in by LogEnd once
        // known.
        if (out_data && length > 0) std::memcpy(t.data, out_data, size_t(std::min(length, 64)));
        log.push_back(t);
        return LogRef{long(log.size()) - 1, log_gen};
    }

    void LogEnd(const LogRef& r, int result, int moved, const unsigned char* in_data) {
        // Ignores references left from before a clear and empty references.
        if (r.index < 0 || r.gen != log_gen || size_t(r.index) >= log.size()) return;
        linsim_transfer& t = log[size_t(r.index)];
        t.result = result;
        t.transferred = moved;
        t.end_ns = NowNs();
        if (in_data && moved > 0) std::memcpy(t.data, in_data, size_t(std::min(moved, 64)));
    }

    // ---- Endpoints ----
    // Waits until the deadline passes or the handle dies.
    int WaitOut(std::unique_lock<std::mutex>& lk, libusb_device_handle* h, uint64_t deadline) {
        // Ends with NO_DEVICE when the handle dies before the deadline, else with TIMEOUT. Timers
        // are ticked on every pass, so an unplug due meanwhile is seen; with a zero time-out the
        // deadline is kNever and only the handle's death ends it.
        for (;;) {
            const uint64_t now = NowNs();
            Tick(now);
            if (!Alive(h)) return LIBUSB_ERROR_NO_DEVICE;
            if (now >= deadline) return LIBUSB_ERROR_TIMEOUT;
            WaitUntil(lk, std::min(deadline, NextEvent()));
        }
    }

    // A limited write hands the model only its first write_limit bytes with complete false; it is
    // not answered (unless a pushed reply waits), reports the limit as moved, and then times out.
    int Write(std::unique_lock<std::mutex>& lk, libusb_device_handle* h, const unsigned char* data, int length,
              uint64_t deadline, int* moved) {
        if (write_error == LIBUSB_ERROR_TIMEOUT) return WaitOut(lk, h, deadline);
        if (write_error != 0) return write_error;
        int n = length;
        bool complete = true;
        if (write_limit >= 0 && n > write_limit) {
            n = write_limit;
            complete = false;
        }
        *moved = n;
        const uint64_t now = NowNs();
        model.OnCommand(data, n, complete, now);
        // The restart request is taken here and bound to the handle's adapter; the immediate Tick
        // makes a kRestartNow take the adapter off the bus before the write returns.
        if (model.restart_request != kNoRestart) {
            StartRestart(h->dev->adapter, model.restart_request, now);
            model.restart_request = kNoRestart;
            Tick(now);
        }
        // A command may start or stop the bus, which changes the traffic gate when it needs the
        // bus.
        UpdateTraffic(now);
        cv.notify_all();
        if (!complete) return WaitOut(lk, h, deadline);  // the rest never goes: time-out
        return 0;
    }

    // A packet longer than the buffer fills the buffer and reports OVERFLOW; the rest is lost
    // because the packet has already been dequeued. A 13-byte packet into 8 bytes moves 8.
    static int Deliver(const Bytes& b, unsigned char* data, int length, int* moved) {
        const int n = int(b.size());
        if (n > length) {
            if (length > 0) std::memcpy(data, b.data(), size_t(length));
            *moved = length;
            return LIBUSB_ERROR_OVERFLOW;
        }
        if (n > 0) std::memcpy(data, b.data(), size_t(n));
        *moved = n;
        return 0;
    }

    // Replies come out in order: a front reply that is not yet due holds back those behind it, and
    // the wait wakes at its due time.
    int ReadReply(std::unique_lock<std::mutex>& lk, libusb_device_handle* h, unsigned char* data, int length,
                  uint64_t deadline, int* moved) {
        for (;;) {
            const uint64_t now = NowNs();
            Tick(now);
            if (!Alive(h)) return LIBUSB_ERROR_NO_DEVICE;
            uint64_t wake = std::min(deadline, NextEvent());
            // A due reply is delivered even when the deadline has passed.
            if (!model.replies.empty()) {
                if (model.replies.front().due_ns <= now) {
                    Bytes b = std::move(model.replies.front().bytes);
                    model.replies.pop_front();
                    return Deliver(b, data, length, moved);
                }
                wake = std::min(wake, model.replies.front().due_ns);
            }
            if (now >= deadline) return LIBUSB_ERROR_TIMEOUT;
            WaitUntil(lk, wake);
        }
    }

    // Queued stream packets (pushed, loopback, baud reports) go out before generated ones. Each
    // pass refreshes the traffic gate and wakes at the next due record or timer.
    int ReadStream(std::unique_lock<std::mutex>& lk, libusb_device_handle* h, unsigned char* data, int length,
                   uint64_t deadline, int* moved) {
        for (;;) {
            const uint64_t now = NowNs();
            Tick(now);
            if (!Alive(h)) return LIBUSB_ERROR_NO_DEVICE;
            if (!model.stream.empty()) {
                Bytes b = std::move(model.stream.front());
                model.stream.pop_front();
                return Deliver(b, data, length, moved);
            }
            UpdateTraffic(now);
            Bytes b;
            if (model.TakeGenerated(now, b)) return Deliver(b, data, length, moved);
            if (now >= deadline) return LIBUSB_ERROR_TIMEOUT;
            WaitUntil(lk, std::min({deadline, NextEvent(), model.traffic.NextDueNs()}));
        }
    }

    // ---- Scenario ----
    void Apply(const Scenario& sc) {
        // Only the items given change anything, but other devices are added to those already
        // there, and the traffic clock is always rebased, dropping any backlog.
        const uint64_t now = NowNs();
        // The parser allows 0..4 adapters.
        if (sc.adapters) adapter_count = *sc.adapters;
        for (const auto& o : sc.others) AddOther(o.first, o.second);
        TrafficGenerator& t = model.traffic;
        if (sc.ids) t.ids = *sc.ids;
        if (sc.len) t.len = *sc.len;
        if (sc.traffic) t.fps = *sc.traffic;
        if (sc.flood) t.flood = *sc.flood;
        if (sc.needs_bus) t.needs_bus = *sc.needs_bus;
        t.Rebase(now);
        if (sc.baud) model.bus_baud = *sc.baud;
        if (sc.error_code) model.error_code = *sc.error_code;
        if (sc.versions) {
            // The parser fills each version with exactly four bytes.
            std::memcpy(model.version1, sc.versions->first.data(), 4);
            std::memcpy(model.version2, sc.versions->second.data(), 4);
        }
        if (sc.update_status) model.update_status = *sc.update_status;
        if (sc.reply) {
            model.reply_mode = sc.reply->first;
            model.reply_param = sc.reply->second;
        }
        if (sc.fail_open) fail_open = *sc.fail_open;
        if (sc.fail_config) fail_config = *sc.fail_config;
        if (sc.fail_claim) fail_claim = *sc.fail_claim;
        if (sc.fail_init) fail_init = *sc.fail_init;
        // Setting a delay arms it and cancels an unplug already scheduled; the timer starts at the
        // next adapter open.
        if (sc.unplug_after_ms) {
            unplug_after_ms = *sc.unplug_after_ms;
            unplug_armed = true;
            unplug_at = kNever;
        }
        if (sc.replug_after_ms) replug_after_ms = *sc.replug_after_ms;
        UpdateScript& u = model.upd;
        if (sc.upd_refuse) std::tie(u.refuse_step, u.refuse_block) = *sc.upd_refuse;
        if (sc.upd_late) std::tie(u.late_step, u.late_block, u.late_ms) = *sc.upd_late;
        if (sc.upd_prepare_restarts) u.prepare_restarts = *sc.upd_prepare_restarts;
        if (sc.upd_restart_ms) u.restart_ms = *sc.upd_restart_ms;
        if (sc.upd_stay_away) u.stay_away = *sc.upd_stay_away;
        RefreshPresence();
        UpdateTraffic(now);
        cv.notify_all();
    }

    // Other devices get addresses from 20 up in the order added, are present at once, and are
    // cleared only by a reset.
    void AddOther(uint16_t vid, uint16_t pid) {
        Slot s;
        s.vid = vid;
        s.pid = pid;
        s.bus = 1;
        s.address = uint8_t(20 + others.size());
        s.present = true;
        s.instance = next_instance++;
        others.push_back(s);
    }
};

Sim& TheSim() {
    // Never destroyed: a thread still inside a transfer at process exit must
    // not find the simulator gone.
    static Sim* sim = new Sim;
    // The first call constructs the simulator; the C++ rules make that construction thread-safe.
    return *sim;
}

// ---- Scenario parsing ----

std::string Trim(const std::string& s) {
    // Trims whitespace on both ends; an all-blank string gives an empty string.
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Empty fields are kept and trimmed: "a; ;b" gives "a", "" and "b", and an empty string gives one
// empty field.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t pos = s.find(sep, start);
        out.push_back(Trim(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start)));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    return out;
}

// Whole-string number in the given base (0: decimal, or hex with 0x).
bool ParseNum(const std::string& s, int base, unsigned long long max, unsigned long long* out) {
    // Signs are rejected up front because strtoull would accept a minus and negate. With base 0,
    // strtoull also reads a leading 0 as octal, so "010" gives 8.
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, base);
    if (errno != 0 || end == s.c_str() || *end != '\0' || v > max) return false;
    *out = v;
    return true;
}

// Only the exact words listed are accepted; anything else leaves out unchanged and fails.
bool ParseBool(const std::string& s, std::optional<bool>* out) {
    if (s == "1" || s == "on" || s == "yes") {
        *out = true;
        return true;
    }
    if (s == "0" || s == "off" || s == "no") {
        *out = false;
        return true;
    }
    return false;
}

bool ParseHexBytes(const std::string& s, size_t n, std::vector<uint8_t>* out) {
    // Needs exactly two hex digits per byte: "01020304" gives 01 02 03 04.
    if (s.size() != 2 * n) return false;
    out->clear();
    for (size_t i = 0; i < n; ++i) {
        unsigned long long v;
        if (!ParseNum(s.substr(2 * i, 2), 16, 0xFF, &v)) return false;
        out->push_back(uint8_t(v));
    }
    return true;
}

// Update block selector: prepare|start|data|data:K|verify|finish.
bool ParseUpdateBlock(const std::string& s, int* step, int* block) {
    // Maps the five names to steps 1..5; block 0 selects every DATA block.
    static const char* const kNames[] = {"prepare", "start", "data", "verify", "finish"};
    *block = 0;
    std::string name = s;
    // "data:3" gives step 3, block 3; a K of 0 is rejected, since 0 means every block.
    if (s.rfind("data:", 0) == 0) {
        unsigned long long k;
        if (!ParseNum(s.substr(5), 10, 0x7FFFFFFF, &k) || k == 0) return false;
        *block = int(k);
        name = "data";
    }
    for (int i = 0; i < 5; ++i)
        if (name == kNames[i]) {
            *step = i + 1;
            return true;
        }
    return false;
}

// Returns false for an unknown key or a bad value, and one such item makes the whole scenario
// rejected.
bool ParseItem(const std::string& key, const std::string& val, Scenario* sc) {
    unsigned long long v = 0;
    if (key == "adapters") {
        if (!ParseNum(val, 10, kMaxAdapters, &v)) return false;
        sc->adapters = int(v);
    } else if (key == "others") {
        for (const std::string& item : Split(val, ',')) {
            const std::vector<std::string> vp = Split(item, ':');
            unsigned long long vid, pid;
            // Each item is VID:PID in hex, for example 1234:abcd.
            if (vp.size() != 2 || !ParseNum(vp[0], 16, 0xFFFF, &vid) || !ParseNum(vp[1], 16, 0xFFFF, &pid))
                return false;
            sc->others.emplace_back(uint16_t(vid), uint16_t(pid));
        }
    } else if (key == "traffic") {
        // Frames per second, from 0 to 10,000,000.
        if (!ParseNum(val, 10, 10000000, &v)) return false;
        sc->traffic = int(v);
    } else if (key == "ids") {
        std::vector<uint8_t> ids;
        for (const std::string& item : Split(val, ',')) {
            if (!ParseNum(item, 16, 0xFF, &v)) return false;
            ids.push_back(uint8_t(v));
        }
        sc->ids = ids;
    } else if (key == "len") {
        if (!ParseNum(val, 10, 8, &v)) return false;
        sc->len = int(v);
    } else if (key == "flood") {
        return ParseBool(val, &sc->flood);
    } else if (key == "mode") {
        if (val == "any")
            sc->needs_bus = false;
        else if (val == "bus")
            sc->needs_bus = true;
        else
            return false;
    } else if (key == "baud") {
        if (!ParseNum(val, 10, 0xFFFFFFFFull, &v)) return false;
        sc->baud = uint32_t(v);
    } else if (key == "error_code") {
        // Decimal, or hex with 0x.
        if (!ParseNum(val, 0, 0xFF, &v)) return false;
        sc->error_code = uint8_t(v);
    } else if (key == "versions") {
        const std::vector<std::string> parts = Split(val, ',');
        std::vector<uint8_t> a, b;
        if (parts.size() != 2 || !ParseHexBytes(parts[0], 4, &a) || !ParseHexBytes(parts[1], 4, &b)) return false;
        sc->versions = std::make_pair(a, b);
    } else if (key == "update_status") {
        if (!ParseNum(val, 0, 0xFF, &v)) return false;
        sc->update_status = uint8_t(v);
    } else if (key == "reply") {
        if (val == "normal")
            sc->reply = std::make_pair(int(LINSIM_REPLY_NORMAL), 0);
        else if (val == "none")
            sc->reply = std::make_pair(int(LINSIM_REPLY_NONE), 0);
        else if (val == "short")
            sc->reply = std::make_pair(int(LINSIM_REPLY_SHORT), 0);
        else if (val == "wrong")
            sc->reply = std::make_pair(int(LINSIM_REPLY_WRONG), 0);
        else if (val.rfind("late:", 0) == 0 && ParseNum(val.substr(5), 10, 3600000, &v))
            sc->reply = std::make_pair(int(LINSIM_REPLY_LATE), int(v));
        else
            return false;
    } else if (key == "fail_open") {
        return ParseBool(val, &sc->fail_open);
    } else if (key == "fail_config") {
        return ParseBool(val, &sc->fail_config);
    } else if (key == "fail_claim") {
        return ParseBool(val, &sc->fail_claim);
    } else if (key == "fail_init") {
        return ParseBool(val, &sc->fail_init);
    } else if (key == "unplug_after_ms") {
        // Delays run up to 86,400,000 ms, one day.
        if (!ParseNum(val, 10, 86400000, &v)) return false;
        sc->unplug_after_ms = int(v);
    } else if (key == "replug_after_ms") {
        if (!ParseNum(val, 10, 86400000, &v)) return false;
        sc->replug_after_ms = int(v);
    } else if (key == "upd_refuse") {
        int step, block;
        if (!ParseUpdateBlock(val, &step, &block)) return false;
        sc->upd_refuse = std::make_pair(step, block);
    } else if (key == "upd_late") {
        // MS, or BLOCK:MS with a block selector (data:K:MS included).
        const size_t colon = val.rfind(':');
        // The text after the last colon is the delay: "data:2:50" selects DATA block 2 with 50 ms,
        // "verify:100" selects step 4, and "80" alone leaves step 0, which delays every update
        // reply.
        int step = 0, block = 0;
        if (colon != std::string::npos && !ParseUpdateBlock(val.substr(0, colon), &step, &block)) return false;
        if (!ParseNum(colon == std::string::npos ? val : val.substr(colon + 1), 10, 3600000, &v)) return false;
        sc->upd_late = std::make_tuple(step, block, int(v));
    } else if (key == "upd_prepare") {
        if (val == "answer")
            sc->upd_prepare_restarts = false;
        else if (val == "restart")
            sc->upd_prepare_restarts = true;
        else
            return false;
    } else if (key == "upd_restart") {
        if (val == "off") {
            // "off" means FINISH does not restart the adapter.
            sc->upd_restart_ms = -1;
        } else {
            if (!ParseNum(val, 10, 86400000, &v)) return false;
            sc->upd_restart_ms = int(v);
        }
    } else if (key == "upd_stay_away") {
        return ParseBool(val, &sc->upd_stay_away);
    } else {
        return false;
    }
    return true;
}

bool ParseScenario(const char* text, Scenario* sc) {
    // Items are key=value separated by semicolons; blank items are skipped, and spaces around keys
    // and values are trimmed.
    if (!text) return false;
    for (const std::string& item : Split(text, ';')) {
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) return false;
        if (!ParseItem(Trim(item.substr(0, eq)), Trim(item.substr(eq + 1)), sc)) return false;
    }
    return true;
}

// First use: the start state, and the environment's scenario unless a test
// took control first.
Sim& Enter(bool control) {
    Sim& s = TheSim();
    // Runs once per process. When a control call comes first, the environment scenario is never
    // read; otherwise a scenario that does not parse is reported and ignored as a whole.
    std::call_once(s.started, [&s, control] {
        if (control) return;
        const char* env = std::getenv("LINSIM_SCENARIO");
        Scenario sc;
        if (!env || !*env) return;
        if (!ParseScenario(env, &sc)) {
            std::fprintf(stderr, "linsim: LINSIM_SCENARIO not understood, ignored: %s\n", env);
            return;
        }
        std::lock_guard<std::mutex> lk(s.mu);
        s.Apply(sc);
    });
    return s;
}

// Control calls go through here so the environment scenario cannot override the state a test sets
// up.
Sim& Control() { return Enter(true); }

struct ErrorText {
    int code;
    const char* name;
    const char* text;
};

// Lookup table for libusb_error_name and libusb_strerror; codes not listed get fixed fallback
// strings.
constexpr ErrorText kErrors[] = {
    {LIBUSB_SUCCESS, "LIBUSB_SUCCESS", "Success"},
    {LIBUSB_ERROR_IO, "LIBUSB_ERROR_IO", "Input/Output Error"},
    {LIBUSB_ERROR_INVALID_PARAM, "LIBUSB_ERROR_INVALID_PARAM", "Invalid parameter"},
    {LIBUSB_ERROR_ACCESS, "LIBUSB_ERROR_ACCESS", "Access denied (insufficient permissions)"},
    {LIBUSB_ERROR_NO_DEVICE, "LIBUSB_ERROR_NO_DEVICE", "No such device (it may have been disconnected)"},
    {LIBUSB_ERROR_NOT_FOUND, "LIBUSB_ERROR_NOT_FOUND", "Entity not found"},
    {LIBUSB_ERROR_BUSY, "LIBUSB_ERROR_BUSY", "Resource busy"},
    {LIBUSB_ERROR_TIMEOUT, "LIBUSB_ERROR_TIMEOUT", "Operation timed out"},
    {LIBUSB_ERROR_OVERFLOW, "LIBUSB_ERROR_OVERFLOW", "Overflow"},
    {LIBUSB_ERROR_PIPE, "LIBUSB_ERROR_PIPE", "Pipe error"},
    {LIBUSB_ERROR_INTERRUPTED, "LIBUSB_ERROR_INTERRUPTED", "System call interrupted (perhaps due to signal)"},
    {LIBUSB_ERROR_NO_MEM, "LIBUSB_ERROR_NO_MEM", "Insufficient memory"},
    {LIBUSB_ERROR_NOT_SUPPORTED, "LIBUSB_ERROR_NOT_SUPPORTED", "Operation not supported or unimplemented on this platform"},
    {LIBUSB_ERROR_OTHER, "LIBUSB_ERROR_OTHER", "Other error"},
};

}  // namespace

// ====================================================================
// libusb-1.0
// ====================================================================

LIBUSB_EXPORT int LIBUSB_CALL libusb_init(libusb_context** ctx) {
    Sim& s = Enter(false);
    std::lock_guard<std::mutex> lk(s.mu);
    // With fail_init set, init fails before any context is made.
    if (s.fail_init) return LIBUSB_ERROR_OTHER;
    if (ctx) *ctx = new libusb_context;
    return LIBUSB_SUCCESS;
}

LIBUSB_EXPORT void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
    Enter(false);
    // Deleting a null context is a no-op in C++.
    delete ctx;
}

// Accepted and ignored, as is libusb_set_option below.
LIBUSB_EXPORT void LIBUSB_CALL libusb_set_debug(libusb_context*, int) {}

LIBUSB_EXPORT int LIBUSB_CALL libusb_set_option(libusb_context*, enum libusb_option, ...) {
    return LIBUSB_SUCCESS;
}

// Reports a fixed version record.
LIBUSB_EXPORT const struct libusb_version* LIBUSB_CALL libusb_get_version(void) {
    static const libusb_version v = {1, 0, 26, 0, "", "https://libusb.info"};
    return &v;
}

LIBUSB_EXPORT const char* LIBUSB_CALL libusb_error_name(int errcode) {
    for (const ErrorText& e : kErrors)
        if (e.code == errcode) return e.name;
    return "**UNKNOWN**";
}

LIBUSB_EXPORT const char* LIBUSB_CALL libusb_strerror(int errcode) {
    for (const ErrorText& e : kErrors)
        if (e.code == errcode) return e.text;
    return "Unknown error";
}

LIBUSB_EXPORT ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context*, libusb_device*** list) {
    Sim& s = Enter(false);
    if (!list) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard<std::mutex> lk(s.mu);
    // Timers that fell due move devices off or onto the bus before listing.
    s.Tick(NowNs());
    // Other devices come first, then present adapters in index order. Each call makes fresh device
    // objects with one reference each, in a list ended by null.
    std::vector<const Slot*> present;
    for (const Slot& o : s.others)
        if (o.present) present.push_back(&o);
    for (const Slot& a : s.adapters)
        if (a.present) present.push_back(&a);
    libusb_device** out = new libusb_device*[present.size() + 1];
    for (size_t i = 0; i < present.size(); ++i) {
        libusb_device* d = new libusb_device;
        d->instance = present[i]->instance;
        d->vid = present[i]->vid;
        d->pid = present[i]->pid;
        d->bus = present[i]->bus;
        d->address = present[i]->address;
        d->adapter = present[i]->adapter;
        out[i] = d;
    }
    out[present.size()] = nullptr;
    *list = out;
    return ssize_t(present.size());
}

LIBUSB_EXPORT void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unref_devices) {
    if (!list) return;
    Sim& s = Enter(false);
    {
        std::lock_guard<std::mutex> lk(s.mu);
        // With unref_devices, each object up to the null end loses its list reference; the array
        // is freed outside the lock.
        if (unref_devices)
            for (libusb_device** d = list; *d; ++d) s.Unref(*d);
    }
    delete[] list;
}

LIBUSB_EXPORT libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev) {
    Sim& s = Enter(false);
    std::lock_guard<std::mutex> lk(s.mu);
    if (dev) ++dev->refs;
    return dev;
}

LIBUSB_EXPORT void LIBUSB_CALL libusb_unref_device(libusb_device* dev) {
    Sim& s = Enter(false);
    std::lock_guard<std::mutex> lk(s.mu);
    s.Unref(dev);
}

LIBUSB_EXPORT int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev,
                                                            struct libusb_device_descriptor* desc) {
    if (!dev || !desc) return LIBUSB_ERROR_INVALID_PARAM;
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = 0x0200;
    // Adapters report class 0xFF (vendor specific), other devices class 0.
    desc->bDeviceClass = dev->adapter >= 0 ? 0xFF : 0x00;
    desc->bMaxPacketSize0 = 64;
    desc->idVendor = dev->vid;
    desc->idProduct = dev->pid;
    desc->bcdDevice = 0x0100;
    desc->iManufacturer = 1;
    desc->iProduct = 2;
    desc->iSerialNumber = 0;
    desc->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

LIBUSB_EXPORT uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* dev) {
    return dev ? dev->bus : 0;
}

LIBUSB_EXPORT uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev) {
    return dev ? dev->address : 0;
}

LIBUSB_EXPORT libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* dev_handle) {
    return dev_handle ? dev_handle->dev : nullptr;
}

LIBUSB_EXPORT int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** dev_handle) {
    Sim& s = Enter(false);
    if (!dev || !dev_handle) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard<std::mutex> lk(s.mu);
    const uint64_t now = NowNs();
    s.Tick(now);
    // The scripted open failure comes before the presence check; a device object from an earlier
    // plugging gets NO_DEVICE.
    if (s.fail_open) return LIBUSB_ERROR_ACCESS;
    if (!s.InstanceAlive(dev->instance)) return LIBUSB_ERROR_NO_DEVICE;
    libusb_device_handle* h = new libusb_device_handle;
    h->dev = dev;
    ++dev->refs;
    h->epoch = s.epoch;
    s.handles.insert(h);
    ++s.open_handles;
    // The unplug delay starts at the first adapter open after it was armed, once.
    if (dev->adapter >= 0 && s.unplug_armed) {
        s.unplug_armed = false;
        s.unplug_at = now + uint64_t(s.unplug_after_ms) * 1000000u;
        s.cv.notify_all();
    }
    s.UpdateTraffic(now);
    *dev_handle = h;
    return LIBUSB_SUCCESS;
}

LIBUSB_EXPORT void LIBUSB_CALL libusb_close(libusb_device_handle* dev_handle) {
    if (!dev_handle) return;
    Sim& s = Enter(false);
    std::lock_guard<std::mutex> lk(s.mu);
    // A second close of the same handle does nothing.
    if (dev_handle->closed) return;
    dev_handle->closed = true;
    dev_handle->claimed = false;  // closing gives up a claim, as the kernel does
    s.handles.erase(dev_handle);
    // Only handles of the current epoch count, because a reset has already zeroed the counter.
    if (dev_handle->epoch == s.epoch) --s.open_handles;
    s.UpdateTraffic(NowNs());
    s.cv.notify_all();  // transfers still waiting on it end with NO_DEVICE
    // A handle still used by a transfer is freed by the last transfer when it ends.
    if (dev_handle->busy == 0) s.FreeHandle(dev_handle);
}

LIBUSB_EXPORT int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* dev_handle, int configuration) {
    Sim& s = Enter(false);
    if (!dev_handle) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard<std::mutex> lk(s.mu);
    s.Tick(NowNs());
    if (!s.Alive(dev_handle)) return LIBUSB_ERROR_NO_DEVICE;
    if (s.fail_config) return LIBUSB_ERROR_BUSY;
    // Configuration 1 and -1 (unconfigured) are accepted and recorded; any other value gets
    // NOT_FOUND.
    if (configuration != 1 && configuration != -1) return LIBUSB_ERROR_NOT_FOUND;
    s.configuration = configuration;
    return LIBUSB_SUCCESS;
}

LIBUSB_EXPORT int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* dev_handle, int interface_number) {
    Sim& s = Enter(false);
    if (!dev_handle) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard<std::mutex> lk(s.mu);
    s.Tick(NowNs());
    if (!s.Alive(dev_handle)) return LIBUSB_ERROR_NO_DEVICE;
    if (s.fail_claim) return LIBUSB_ERROR_BUSY;
    if (interface_number != 0) return LIBUSB_ERROR_NOT_FOUND;
    // Claiming twice on one handle succeeds without counting twice.
    if (dev_handle->claimed) return LIBUSB_SUCCESS;
    // Another live handle holding a claim on the same plugging makes this one BUSY.
    for (const libusb_device_handle* other : s.handles)
        if (other != dev_handle && other->claimed && s.Alive(other) &&
            other->dev->instance == dev_handle->dev->instance)
            return LIBUSB_ERROR_BUSY;
    dev_handle->claimed = true;
    ++s.claimed;
    return LIBUSB_SUCCESS;
}

LIBUSB_EXPORT int LIBUSB_CALL libusb_release_interface(libusb_device_handle* dev_handle, int interface_number) {
    Sim& s = Enter(false);
    if (!dev_handle) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard<std::mutex> lk(s.mu);
    s.Tick(NowNs());
    // The claim is dropped even on a dead device, which is then reported as NO_DEVICE.
    if (interface_number != 0 || !dev_handle->claimed) return LIBUSB_ERROR_NOT_FOUND;
    dev_handle->claimed = false;
    if (dev_handle->epoch == s.epoch) --s.claimed;
    return s.Alive(dev_handle) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

LIBUSB_EXPORT int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle* dev_handle, int) {
    // No kernel driver is ever bound, so detaching finds none.
    return dev_handle ? 0 : LIBUSB_ERROR_INVALID_PARAM;
}

LIBUSB_EXPORT int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* dev_handle, int) {
    return dev_handle ? LIBUSB_ERROR_NOT_FOUND : LIBUSB_ERROR_INVALID_PARAM;
}

LIBUSB_EXPORT int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle* dev_handle, int) {
    return dev_handle ? LIBUSB_SUCCESS : LIBUSB_ERROR_INVALID_PARAM;
}

LIBUSB_EXPORT int LIBUSB_CALL libusb_clear_halt(libusb_device_handle* dev_handle, unsigned char) {
    Sim& s = Enter(false);
    if (!dev_handle) return LIBUSB_ERROR_INVALID_PARAM;
    std::lock_guard<std::mutex> lk(s.mu);
    // There is no halt to clear; only the handle's liveness is checked.
    return s.Alive(dev_handle) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

LIBUSB_EXPORT int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* dev_handle, unsigned char endpoint,
                                                    unsigned char* data, int length, int* transferred,
                                                    unsigned int timeout) {
    // Endpoint 0x01 writes commands, 0x81 reads replies and 0x82 reads the stream; other endpoints
    // get PIPE, and devices that are not adapters get IO.
    Sim& s = Enter(false);
    if (transferred) *transferred = 0;
    if (!dev_handle || length < 0 || (length > 0 && !data)) return LIBUSB_ERROR_INVALID_PARAM;
    std::unique_lock<std::mutex> lk(s.mu);
    const uint64_t start = NowNs();
    // Writes and reply reads are always logged; stream reads only while stream logging is on.
    const bool logged = endpoint == 0x01 || endpoint == 0x81 || (endpoint == 0x82 && s.log_stream);
    LogRef ref = logged ? s.LogBegin(endpoint, length, timeout, start, endpoint == 0x01 ? data : nullptr)
                        : LogRef{};
    // A zero time-out waits with no deadline.
    const uint64_t deadline = timeout == 0 ? kNever : start + uint64_t(timeout) * 1000000u;
    // The busy count keeps the handle allocated while the transfer waits without the lock.
    ++dev_handle->busy;
    int moved = 0;
    int rc;
    s.Tick(start);
    if (!s.Alive(dev_handle))
        rc = LIBUSB_ERROR_NO_DEVICE;
    else if (dev_handle->dev->adapter < 0)
        rc = LIBUSB_ERROR_IO;
    else if (endpoint == 0x01)
        rc = s.Write(lk, dev_handle, data, length, deadline, &moved);
    else if (endpoint == 0x81)
        rc = s.ReadReply(lk, dev_handle, data, length, deadline, &moved);
    else if (endpoint == 0x82)
        rc = s.ReadStream(lk, dev_handle, data, length, deadline, &moved);
    else
        rc = LIBUSB_ERROR_PIPE;
    --dev_handle->busy;
    // A transfer that was under way when the log was cleared, or a stream
    // read that was already waiting when stream logging was turned on, is
    // logged as it ends: a test sees every transfer that ends after it
    // cleared the log or turned logging on.
    if ((logged && ref.gen != s.log_gen) || (!logged && endpoint == 0x82 && s.log_stream)) {
        if (endpoint != 0x82 || s.log_stream)
            ref = s.LogBegin(endpoint, length, timeout, start, endpoint == 0x01 ? data : nullptr);
    }
    // Read data goes into the entry once the transfer ends; an empty or stale reference is
    // skipped.
    s.LogEnd(ref, rc, moved, (endpoint & 0x80) ? data : nullptr);
    // A close that happened during this transfer leaves freeing to the last transfer.
    if (dev_handle->closed && dev_handle->busy == 0) s.FreeHandle(dev_handle);
    lk.unlock();
    // The byte count is written after the lock is released.
    if (transferred) *transferred = moved;
    return rc;
}

// ====================================================================
// Control interface
// ====================================================================

#define LINSIM_LOCK()     \
    Sim& s = Control();   \
    std::lock_guard<std::mutex> lk(s.mu)

extern "C" {

void linsim_reset(void) {
    LINSIM_LOCK();
    // Resets the bus, model, log and timers to the start state.
    s.ResetLocked();
}

int linsim_apply_scenario(const char* scenario) {
    Scenario sc;
    // Parsing comes before locking, and a scenario that does not parse changes nothing.
    if (!ParseScenario(scenario, &sc)) return -1;
    LINSIM_LOCK();
    s.Apply(sc);
    return 0;
}

void linsim_set_adapter_count(int count) {
    LINSIM_LOCK();
    // The count is clamped to 0..4; adapters beyond it disappear and their handles die.
    s.adapter_count = std::clamp(count, 0, kMaxAdapters);
    s.RefreshPresence();
    s.UpdateTraffic(NowNs());
    s.cv.notify_all();
}

void linsim_add_other_device(uint16_t vid, uint16_t pid) {
    LINSIM_LOCK();
    s.AddOther(vid, pid);
}

void linsim_unplug(int index) {
    LINSIM_LOCK();
    // Indexes outside the adapter slots are ignored.
    if (index < 0 || index >= kMaxAdapters) return;
    s.unplugged[index] = true;
    // A removed adapter loses its power: replies and stream packets that were
    // waiting in it are gone, and its bus stops.
    s.model.replies.clear();
    s.model.stream.clear();
    s.model.bus_running = false;
    s.RefreshPresence();
    s.UpdateTraffic(NowNs());
    s.cv.notify_all();
}

void linsim_plug(int index) {
    LINSIM_LOCK();
    if (index < 0 || index >= kMaxAdapters) return;
    // The adapter comes back with a new instance, so handles from before stay dead.
    s.unplugged[index] = false;
    s.RefreshPresence();
    s.cv.notify_all();
}

void linsim_fail_open(int on) {
    LINSIM_LOCK();
    s.fail_open = on != 0;
}

void linsim_fail_set_configuration(int on) {
    LINSIM_LOCK();
    s.fail_config = on != 0;
}

void linsim_fail_claim(int on) {
    LINSIM_LOCK();
    s.fail_claim = on != 0;
}

void linsim_fail_init(int on) {
    LINSIM_LOCK();
    s.fail_init = on != 0;
}

void linsim_set_reply_mode(int mode, int param) {
    LINSIM_LOCK();
    s.model.reply_mode = mode;
    s.model.reply_param = param;
}

void linsim_fail_writes(int libusb_error) {
    LINSIM_LOCK();
    // Only negative libusb codes take effect; 0 or positive values make writes work again.
    s.write_error = libusb_error < 0 ? libusb_error : 0;
}

void linsim_set_write_limit(int n) {
    LINSIM_LOCK();
    // Any negative n removes the limit.
    s.write_limit = n < 0 ? -1 : n;
}

void linsim_push_reply(const uint8_t* bytes, int n) {
    // Up to 64 bytes; n = 0 queues an empty reply, which reads as a zero-length transfer.
    if (n < 0 || n > 64 || (n > 0 && !bytes)) return;
    LINSIM_LOCK();
    s.model.raw_replies.emplace_back(bytes, bytes + n);
}

void linsim_set_error_code(uint8_t code) {
    LINSIM_LOCK();
    s.model.error_code = code;
}

void linsim_set_bus_baud(uint32_t baud) {
    LINSIM_LOCK();
    s.model.bus_baud = baud;
}

void linsim_set_versions(const uint8_t v1[4], const uint8_t v2[4]) {
    LINSIM_LOCK();
    if (v1) std::memcpy(s.model.version1, v1, 4);
    if (v2) std::memcpy(s.model.version2, v2, 4);
}

void linsim_update_refuse(int step, int data_block) {
    LINSIM_LOCK();
    s.model.upd.refuse_step = step;
    // A negative block means every DATA block.
    s.model.upd.refuse_block = data_block < 0 ? 0 : data_block;
}

void linsim_update_late(int step, int data_block, int ms) {
    LINSIM_LOCK();
    s.model.upd.late_step = step;
    s.model.upd.late_block = data_block < 0 ? 0 : data_block;
    // A ms of -1 sends the replies at once.
    s.model.upd.late_ms = ms;
}

void linsim_update_restart(int prepare_restarts, int away_ms, int stay_away) {
    LINSIM_LOCK();
    s.model.upd.prepare_restarts = prepare_restarts != 0;
    // A negative away time means FINISH does not restart the adapter.
    s.model.upd.restart_ms = away_ms < 0 ? -1 : away_ms;
    s.model.upd.stay_away = stay_away != 0;
}

uint32_t linsim_update_blocks(int firmware) {
    LINSIM_LOCK();
    // Any nonzero firmware picks the firmware kind, zero the device software kind; the same goes
    // for the getters below.
    return s.model.update[firmware ? 1 : 0].blocks;
}

void linsim_set_update_status(uint8_t status) {
    LINSIM_LOCK();
    s.model.update_status = status;
}

int linsim_work_mode(void) {
    LINSIM_LOCK();
    return s.model.work_mode;
}

uint32_t linsim_baud(void) {
    LINSIM_LOCK();
    return s.model.baud;
}

int linsim_vres(void) {
    LINSIM_LOCK();
    return s.model.vres;
}

int linsim_bus_running(void) {
    LINSIM_LOCK();
    return s.model.bus_running ? 1 : 0;
}

int linsim_update_verified(int firmware) {
    LINSIM_LOCK();
    return s.model.update[firmware ? 1 : 0].verified;
}

uint32_t linsim_update_bytes(int firmware) {
    LINSIM_LOCK();
    return s.model.update[firmware ? 1 : 0].bytes;
}

void linsim_push_stream_packet(const uint8_t* bytes, int n) {
    if (n < 0 || n > 64 || (n > 0 && !bytes)) return;
    LINSIM_LOCK();
    // The bytes go into the stream as given, without any check or corruption.
    s.model.stream.emplace_back(bytes, bytes + n);
    s.cv.notify_all();
}

void linsim_push_records(const void* records, int count) {
    if (!records || count <= 0) return;
    LINSIM_LOCK();
    // Takes count 11-byte records and queues them as packets of up to five.
    s.model.PushRecords(static_cast<const uint8_t*>(records), count);
    s.cv.notify_all();
}

void linsim_set_traffic(int frames_per_second, const uint8_t* ids, int nids, int len) {
    LINSIM_LOCK();
    TrafficGenerator& t = s.model.traffic;
    // A negative rate stops the traffic; no ids means id 0x01; the length is clamped to 0..8.
    // Rebasing drops any backlog at the old rate.
    t.fps = std::max(frames_per_second, 0);
    if (ids && nids > 0)
        t.ids.assign(ids, ids + nids);
    else
        t.ids = {0x01};
    t.len = std::clamp(len, 0, 8);
    t.Rebase(NowNs());
    s.UpdateTraffic(NowNs());
    s.cv.notify_all();
}

void linsim_set_traffic_needs_bus(int on) {
    LINSIM_LOCK();
    s.model.traffic.needs_bus = on != 0;
    s.UpdateTraffic(NowNs());
    s.cv.notify_all();
}

void linsim_set_flood(int on) {
    LINSIM_LOCK();
    s.model.traffic.flood = on != 0;
    // Rebasing keeps the records owed under the old mode from going out all at once afterwards.
    s.model.traffic.Rebase(NowNs());
    s.cv.notify_all();
}

uint32_t linsim_records_generated(void) {
    LINSIM_LOCK();
    // Returns the low 32 bits, the same value as the next sequence number.
    return uint32_t(s.model.traffic.generated);
}

void linsim_corrupt_next_packets(int n, int bad_length_byte) {
    LINSIM_LOCK();
    // Applies to the next n packets of generated or pushed records, not to raw, loopback or baud
    // report packets.
    s.model.corrupt_packets = std::max(n, 0);
    s.model.corrupt_length = bad_length_byte != 0;
}

int linsim_stream_pending(void) {
    LINSIM_LOCK();
    return int(s.model.stream.size());
}

void linsim_log_stream(int on) {
    LINSIM_LOCK();
    s.log_stream = on != 0;
}

int linsim_transfer_count(void) {
    LINSIM_LOCK();
    return int(s.log.size());
}

int linsim_get_transfer(int index, linsim_transfer* out) {
    LINSIM_LOCK();
    if (!out || index < 0 || size_t(index) >= s.log.size()) return -1;
    *out = s.log[size_t(index)];
    return 0;
}

void linsim_clear_log(void) {
    LINSIM_LOCK();
    s.log.clear();
    // The new generation makes running transfers log themselves again when they end.
    ++s.log_gen;
}

int linsim_open_handles(void) {
    LINSIM_LOCK();
    return s.open_handles;
}

int linsim_claimed(void) {
    LINSIM_LOCK();
    return s.claimed;
}

int linsim_configuration(void) {
    LINSIM_LOCK();
    return s.configuration;
}

uint64_t linsim_thread_id(void) {
    // Control makes sure the environment scenario is skipped; the id itself needs no lock.
    Control();
    return ThreadId();
}

int linsim_adapter_handles(int index) {
    LINSIM_LOCK();
    if (index < 0 || index >= kMaxAdapters) return 0;
    return s.AdapterHandles(index);
}

int linsim_adapter_address(int index) {
    LINSIM_LOCK();
    if (index < 0 || index >= kMaxAdapters) return 0;
    // Ticks first so timer-driven unplugs and returns are seen; an absent adapter reports address
    // 0.
    s.Tick(NowNs());
    return s.adapters[index].present ? s.adapters[index].address : 0;
}

}  // extern "C"
