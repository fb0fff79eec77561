// The kvph_ exports: thin forwarders that journal the call, honour a forced
// result and hand the work to the core's parts under its lock.
#include "kvphcore.h"

#include "kvph_core.h"
#include "kvph_guard.h"

namespace {

// Lets the parts take plain strings: a null login, host, dial text or caller ID arrives there as
// empty text.
std::string str(const char* s) { return s ? s : ""; }

// f runs with the core lock held and should be brief: other exports and the pump's timed actions
// wait for the same lock. A stopped core gives -1 without calling f.
template <class F>
int core_run(F f) {
    return kvph_core().running(f);
}

// For yes-or-no questions: a core that does not run answers 0.
template <class F>
int core_or_zero(F f) {
    // Folds every negative result into 0, so the caller cannot tell a plain "no" from a core that
    // is not running.
    const int r = kvph_core().running(f);
    return r < 0 ? 0 : r;
}

int sleep_ms(int ms) {
    // Cast to DWORD, -1 would become 0xFFFFFFFF, which Sleep takes as an endless wait.
    if (ms < 0) return -1;
    Sleep(static_cast<DWORD>(ms));
    return 0;
}

}  // namespace

extern "C" {

int KVPH_CALL kvph_initialize(kvph_event_callback callback, void* reserved, int frame_ms, int port) {
    // This text must equal the exported name: kvphx_force accepts just names found among the
    // exports, so a forced result could not match a different spelling. The same holds for the
    // other forwarders.
    return kvph_forward(
        "kvph_initialize",
        [&] {
            return KVPHArgs{KVPHArg::ptr(reinterpret_cast<const void*>(callback)), KVPHArg::ptr(reserved),
                            KVPHArg::num(frame_ms), KVPHArg::num(port)};
        },
        [&] { return kvph_core().initialize(callback, frame_ms, port); });
}

// Sets nothing up: it gives 0 while the core runs and -1 otherwise, so it has to follow
// kvph_initialize.
int KVPH_CALL kvph_enc_initialize(void* reserved) {
    return kvph_forward(
        "kvph_enc_initialize", [&] { return KVPHArgs{KVPHArg::ptr(reserved)}; },
        [&] { return kvph_core().running([] { return 0; }); });
}

// Starts the thread that delivers events, including those queued since kvph_initialize. Without it
// neither callbacks nor timed actions run.
int KVPH_CALL kvph_start_processing_thread(void) {
    return kvph_forward(
        "kvph_start_processing_thread", [] { return KVPHArgs{}; },
        [] { return kvph_core().start_processing(); });
}

// Port 0 selects 4569; -1 or 65536 is refused before the core is even asked whether it runs.
int KVPH_CALL kvph_change_port(int port) {
    return kvph_forward(
        "kvph_change_port", [&] { return KVPHArgs{KVPHArg::num(port)}; },
        [&] { return kvph_core().change_port(port); });
}

int KVPH_CALL kvph_set_silence_threshold(double db) {
    return kvph_forward(
        "kvph_set_silence_threshold", [&] { return KVPHArgs{KVPHArg::real(db)}; },
        [&] { return core_run([&] { return kvph_core().media.set_silence_threshold(db); }); });
}

int KVPH_CALL kvph_set_filters(int flags) {
    return kvph_forward(
        "kvph_set_filters", [&] { return KVPHArgs{KVPHArg::num(flags)}; },
        [&] { return core_run([&] { return kvph_core().media.set_filters(flags); }); });
}

// Here null is an error and not empty text, so the pointer goes to the core as it came. Empty text
// is accepted and is also what a fresh run starts with.
int KVPH_CALL kvph_set_rec_dir(const char* folder) {
    return kvph_forward(
        "kvph_set_rec_dir", [&] { return KVPHArgs{KVPHArg::text(folder)}; },
        [&] { return kvph_core().set_rec_dir(folder); });
}

// 0 means that the core was running, not that a call was ended; it is also the answer when no line
// is in use.
int KVPH_CALL kvph_dump_all_calls(void) {
    return kvph_forward(
        "kvph_dump_all_calls", [] { return KVPHArgs{}; },
        [] {
            return core_run([] {
                kvph_core().lines.hangup_all();
                return 0;
            });
        });
}

int KVPH_CALL kvph_shutdown(void) {
    // Calls the core directly, not through core_run: that would keep the core lock held while the
    // pump's thread is joined, and that thread may be waiting for the lock. Calling it again after
    // the core has stopped gives 0.
    return kvph_forward(
        "kvph_shutdown", [] { return KVPHArgs{}; }, [] { return kvph_core().shutdown(); });
}

// Needs no running core and takes no core lock, so events and other exports go on while the caller
// sleeps. A negative time gives -1 at once.
int KVPH_CALL kvph_millisleep(int ms) {
    return kvph_forward(
        "kvph_millisleep", [&] { return KVPHArgs{KVPHArg::num(ms)}; }, [&] { return sleep_ms(ms); });
}

// The password is passed to the journal alone, marked as a secret; the registry receives login,
// host and use_regsvr.
int KVPH_CALL kvph_register(const char* login, const char* password, const char* host, int use_regsvr) {
    return kvph_forward(
        "kvph_register",
        [&] {
            return KVPHArgs{KVPHArg::text(login), KVPHArg::secret(password), KVPHArg::text(host),
                            KVPHArg::num(use_regsvr)};
        },
        [&] {
            return core_run([&] { return kvph_core().registry.add(str(login), str(host), use_regsvr); });
        });
}

int KVPH_CALL kvph_unregister(int id) {
    return kvph_forward(
        "kvph_unregister", [&] { return KVPHArgs{KVPHArg::num(id)}; },
        [&] { return core_run([&] { return kvph_core().registry.remove(id); }); });
}

// The five outputs are journaled as addresses, since their contents are results and not input.
// When the core is stopped they are left as the caller had them.
int KVPH_CALL kvph_audio_devices_get(kvph_audio_device** devices, int* count, int* input, int* output,
                                     int* ring) {
    return kvph_forward(
        "kvph_audio_devices_get",
        [&] {
            return KVPHArgs{KVPHArg::ptr(devices), KVPHArg::ptr(count), KVPHArg::ptr(input),
                            KVPHArg::ptr(output), KVPHArg::ptr(ring)};
        },
        [&] {
            return core_run(
                [&] { return kvph_core().media.devices_get(devices, count, input, output, ring); });
        });
}

int KVPH_CALL kvph_audio_devices_set(int input, int output, int ring) {
    return kvph_forward(
        "kvph_audio_devices_set",
        [&] {
            return KVPHArgs{KVPHArg::num(input), KVPHArg::num(output), KVPHArg::num(ring)};
        },
        [&] { return core_run([&] { return kvph_core().media.devices_set(input, output, ring); }); });
}

int KVPH_CALL kvph_input_level_set(double level) {
    return kvph_forward(
        "kvph_input_level_set", [&] { return KVPHArgs{KVPHArg::real(level)}; },
        [&] { return core_run([&] { return kvph_core().media.set_input_level(level); }); });
}

int KVPH_CALL kvph_output_level_set(double level) {
    return kvph_forward(
        "kvph_output_level_set", [&] { return KVPHArgs{KVPHArg::real(level)}; },
        [&] { return core_run([&] { return kvph_core().media.set_output_level(level); }); });
}

int KVPH_CALL kvph_set_formats(int preferred, int allowed) {
    return kvph_forward(
        "kvph_set_formats",
        [&] {
            return KVPHArgs{KVPHArg::num(preferred), KVPHArg::num(allowed)};
        },
        [&] { return core_run([&] { return kvph_core().media.set_formats(preferred, allowed); }); });
}

// Null for either text sets it to empty; the result is 0 whenever the core runs.
int KVPH_CALL kvph_set_callerid(const char* name, const char* number) {
    return kvph_forward(
        "kvph_set_callerid",
        [&] {
            return KVPHArgs{KVPHArg::text(name), KVPHArg::text(number)};
        },
        [&] {
            return core_run([&] {
                kvph_core().lines.set_callerid(str(name), str(number));
                return 0;
            });
        });
}

// Gives 0 on success, not a length, and -1 if the text and its NUL do not fit. KVPH_ENC_ALL reads
// the offer, the two direction slots read what was chosen. buffer is journaled as an address
// because it is output.
int KVPH_CALL kvph_enc_get_methods(int slot, char* buffer, int size) {
    return kvph_forward(
        "kvph_enc_get_methods",
        [&] {
            return KVPHArgs{KVPHArg::num(slot), KVPHArg::ptr(buffer), KVPHArg::num(size)};
        },
        [&] { return core_run([&] { return kvph_core().encryption.get_methods(slot, buffer, size); }); });
}

// size goes to the journal argument too, as names may lack a NUL. One name outside the offer
// refuses the whole list, and an empty list clears the choice, though size must still be above 0.
int KVPH_CALL kvph_enc_set_methods(int slot, const char* names, int size) {
    return kvph_forward(
        "kvph_enc_set_methods",
        [&] {
            return KVPHArgs{KVPHArg::num(slot), KVPHArg::text(names, size), KVPHArg::num(size)};
        },
        [&] { return core_run([&] { return kvph_core().encryption.set_methods(slot, names, size); }); });
}

// Takes the incoming or the outgoing slot, one at a time; other slots give -1. The mode itself is
// stored as given.
int KVPH_CALL kvph_enc_set_mode(int slot, int mode) {
    return kvph_forward(
        "kvph_enc_set_mode",
        [&] {
            return KVPHArgs{KVPHArg::num(slot), KVPHArg::num(mode)};
        },
        [&] { return core_run([&] { return kvph_core().encryption.set_mode(slot, mode); }); });
}

// Gives 0 for both directions after kvph_initialize until a mode is set. A slot that cannot be
// chosen and a stopped core both give -1.
int KVPH_CALL kvph_enc_get_mode(int slot) {
    return kvph_forward(
        "kvph_enc_get_mode", [&] { return KVPHArgs{KVPHArg::num(slot)}; },
        [&] { return core_run([&] { return kvph_core().encryption.get_mode(slot); }); });
}

// The dial text has its own journal kind, KVPHArg::dial, and should not be turned into plain text.
// Null is dialled as empty text, which the lines judge.
int KVPH_CALL kvph_call(const char* dial) {
    return kvph_forward(
        "kvph_call", [&] { return KVPHArgs{KVPHArg::dial(dial)}; },
        [&] { return core_run([&] { return kvph_core().lines.call(str(dial)); }); });
}

int KVPH_CALL kvph_answer_call(int line) {
    return kvph_forward(
        "kvph_answer_call", [&] { return KVPHArgs{KVPHArg::num(line)}; },
        [&] { return core_run([&] { return kvph_core().lines.answer(line); }); });
}

int KVPH_CALL kvph_reject_call_number(int line) {
    return kvph_forward(
        "kvph_reject_call_number", [&] { return KVPHArgs{KVPHArg::num(line)}; },
        [&] { return core_run([&] { return kvph_core().lines.reject(line); }); });
}

int KVPH_CALL kvph_dump_one_call(int line) {
    return kvph_forward(
        "kvph_dump_one_call", [&] { return KVPHArgs{KVPHArg::num(line)}; },
        [&] { return core_run([&] { return kvph_core().lines.hangup(line); }); });
}

int KVPH_CALL kvph_select_call(int line) {
    return kvph_forward(
        "kvph_select_call", [&] { return KVPHArgs{KVPHArg::num(line)}; },
        [&] { return core_run([&] { return kvph_core().lines.select(line); }); });
}

// Unlike the conference questions below, this passes -1 through when the core is stopped, because
// the answer is a line and 0 could be mistaken for one.
int KVPH_CALL kvph_selected_call(void) {
    return kvph_forward(
        "kvph_selected_call", [] { return KVPHArgs{}; },
        [] { return core_run([] { return kvph_core().lines.selected(); }); });
}

int KVPH_CALL kvph_send_dtmf(int line, char digit) {
    return kvph_forward(
        "kvph_send_dtmf",
        [&] {
            return KVPHArgs{KVPHArg::num(line), KVPHArg::chr(digit)};
        },
        [&] { return core_run([&] { return kvph_core().lines.send_dtmf(line, digit); }); });
}

int KVPH_CALL kvph_quelch(int line, int mute) {
    return kvph_forward(
        "kvph_quelch",
        [&] {
            return KVPHArgs{KVPHArg::num(line), KVPHArg::num(mute)};
        },
        [&] { return core_run([&] { return kvph_core().lines.quelch(line, mute); }); });
}

int KVPH_CALL kvph_add_to_conf(int line) {
    return kvph_forward(
        "kvph_add_to_conf", [&] { return KVPHArgs{KVPHArg::num(line)}; },
        [&] { return core_run([&] { return kvph_core().lines.add_to_conf(line); }); });
}

int KVPH_CALL kvph_remove_from_conf(int line) {
    return kvph_forward(
        "kvph_remove_from_conf", [&] { return KVPHArgs{KVPHArg::num(line)}; },
        [&] { return core_run([&] { return kvph_core().lines.remove_from_conf(line); }); });
}

// A stopped core answers 0, so a client can use the result directly as a condition.
int KVPH_CALL kvph_is_conf_call(int line) {
    return kvph_forward(
        "kvph_is_conf_call", [&] { return KVPHArgs{KVPHArg::num(line)}; },
        [&] { return core_or_zero([&] { return kvph_core().lines.is_conf_call(line); }); });
}

int KVPH_CALL kvph_conf_exists(void) {
    return kvph_forward(
        "kvph_conf_exists", [] { return KVPHArgs{}; },
        [] { return core_or_zero([] { return kvph_core().lines.conf_exists(); }); });
}

// Keeps -1 apart from a recorder state: it is given when the core is stopped or the line is not in
// use. kvph_conf_rec_state below turns a negative answer into 0.
int KVPH_CALL kvph_call_rec_state(int line) {
    return kvph_forward(
        "kvph_call_rec_state", [&] { return KVPHArgs{KVPHArg::num(line)}; },
        [&] { return kvph_core().call_rec_state(line); });
}

int KVPH_CALL kvph_conf_rec_state(void) {
    return kvph_forward(
        "kvph_conf_rec_state", [] { return KVPHArgs{}; },
        [] { return core_or_zero([] { return kvph_core().recorder.state(KVPHRecorder::kConference); }); });
}

// name is a writable buffer of size bytes that goes to the recorder. The line must be in use;
// otherwise the recorder is not asked and the result is -1.
int KVPH_CALL kvph_start_call_rec(int line, char* name, int size) {
    return kvph_forward(
        "kvph_start_call_rec",
        [&] {
            return KVPHArgs{KVPHArg::num(line), KVPHArg::text(name, size), KVPHArg::num(size)};
        },
        [&] { return kvph_core().start_call_rec(line, name, size); });
}

// Needs an existing conference, tested under the same lock as the start, so the conference cannot
// vanish between the two.
int KVPH_CALL kvph_start_conf_rec(char* name, int size) {
    return kvph_forward(
        "kvph_start_conf_rec",
        [&] {
            return KVPHArgs{KVPHArg::text(name, size), KVPHArg::num(size)};
        },
        [&] { return kvph_core().start_conf_rec(name, size); });
}

// Goes straight to the recorder without asking whether the line is in use, unlike the start; the
// recorder alone decides the result.
int KVPH_CALL kvph_stop_call_rec(int line) {
    return kvph_forward(
        "kvph_stop_call_rec", [&] { return KVPHArgs{KVPHArg::num(line)}; },
        [&] { return core_run([&] { return kvph_core().recorder.stop(line); }); });
}

// The conference is addressed by the recorder's kConference index in place of a line, and need not
// exist any more for this call.
int KVPH_CALL kvph_stop_conf_rec(void) {
    return kvph_forward(
        "kvph_stop_conf_rec", [] { return KVPHArgs{}; },
        [] { return core_run([] { return kvph_core().recorder.stop(KVPHRecorder::kConference); }); });
}

int KVPH_CALL kvph_get_audio_mode(int line) {
    return kvph_forward(
        "kvph_get_audio_mode", [&] { return KVPHArgs{KVPHArg::num(line)}; },
        [&] { return core_run([&] { return kvph_core().lines.audio_mode(line); }); });
}

int KVPH_CALL kvph_set_audio_mode(int line, int mode) {
    return kvph_forward(
        "kvph_set_audio_mode",
        [&] {
            return KVPHArgs{KVPHArg::num(line), KVPHArg::num(mode)};
        },
        [&] { return core_run([&] { return kvph_core().lines.set_audio_mode(line, mode); }); });
}

}  // extern "C"
