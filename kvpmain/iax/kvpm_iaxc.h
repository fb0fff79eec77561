// The phone core binding: starts and stops the core, takes its events on the
// core's threads and handles them on a worker thread of its own.
#ifndef KVPM_IAXC_H
#define KVPM_IAXC_H

#include "kvpm_iax_queue.h"
#include "kvpm_thread.h"
#include "kvphcore.h"

#include <atomic>
#include <string>
#include <string>
#include <vector>

class KVPMCore;
class KVPXObj;

// Splits at every ","; empty items stay, an empty text gives no item; false for NULL.
bool split_csv(const char* text, std::vector<std::string>* items);

class KVPMIax : public KVPMThread {
public:
    // Throws std::runtime_error when an instance exists already.
    explicit KVPMIax(KVPMCore* owner);
    ~KVPMIax() override;

    // True when the phone core runs.
    bool Start();
    // Always true; afterwards the core is down and the queue empty.
    bool Stop();
    // Hands changed settings to the phone core.
    void apply_options(bool force);

    // The callback given to the core: 1 queued, -1 refused.
    static int KVPH_CALL on_core_event(kvph_event* event);
    // The number of the last event queued so far (KVPMEventMark::seq); 0 before the first.
    uint32_t events_queued() { return queue.last_seq(); }

    // Settings handed to the core at start-up.
    bool update_enc_methods();
    bool reset_encryption();
    bool get_audio_devs();
    bool reset_audio();
    bool reset_voip_codecs();
    bool register_all();
    bool unregister_all(bool clear_vmcount);
    bool update_caller_id();
    // Sends message 2113 for a change made with store events off.
    void raise_changed(KVPXObj* obj, int kind);

    // Request 387: levels in percent, output first.
    void set_volumes(int output, int input);
    int outputVolume() const { return output_volume; }
    int inputVolume() const { return input_volume; }

private:
    void run() override;
    void read_port();
    bool start_core();
    void set_records_dir();
    void start_worker();
    void process_events();
    void dispatch_event(const KVPMIaxRecord& record);

    void iax_text_handler(const kvph_text* text, const KVPMEventMark& mark);
    void iax_levels_handler(const kvph_levels* levels);
    void iax_state_handler(const kvph_call_state* state, const KVPMEventMark& mark);
    void iax_regreply_handler(const kvph_regreply* reply);
    void iax_encstate_handler(const kvph_encstate* encstate, const KVPMEventMark& mark);
    // Registrations and core texts; the caller holds the store lock where a KVPXObj is passed.
    void make_current(KVPXObj* account);
    void register_account(KVPXObj* account);
    bool update_vmcount(KVPXObj* account, KVPXObj* session, int count);
    void notify_call(int line, int text_id, const KVPMEventMark& mark);
    void notify_main(int text_id);
    void send_level_meters(int output, int input);

    KVPMIaxQueue queue;
    // Read by the worker and by the threads that carry settings changes and requests.
    std::atomic<int> input_volume;
    std::atomic<int> output_volume;
    std::atomic<int> port;  // -1: the core is not running
    KVPMCore* owner;
    bool worker_started;
};

#endif
