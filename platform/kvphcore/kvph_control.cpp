// The kvphx_ exports: the far side and the test's levers. They are not journaled.
#include "kvphcore_control.h"

#include "kvph_command.h"
#include "kvph_core.h"
#include "kvph_event_build.h"
#include "kvph_guard.h"

#include <cstring>

namespace {

// Null from a C caller becomes empty text; building a std::string from a null pointer is
// undefined.
std::string str(const char* s) { return s ? s : ""; }

// A core that is not running gives -1 and f is not called. Otherwise f holds the core lock and can
// touch lines and registry directly.
template <class F>
int core_run(F f) {
    return kvph_guard([&] { return kvph_core().running(f); });
}

// Returns 0 so that it can end an int lambda for core_run. 0 means handed to the pump, not
// delivered: the callback sees the event later, on the pump's thread.
int post_event(const kvph_event& event) {
    kvph_core().post(event);
    return 0;
}

// Any export of this library whose name begins with "kvph_" can be forced.
bool is_core_function(const char* name) {
    // Looking the module up by an address inside it works whatever the DLL file is called, and the
    // unchanged reference count leaves nothing to release.
    HMODULE self = nullptr;
    if (!name || std::strncmp(name, "kvph_", 5) != 0 ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&is_core_function), &self))
        return false;
    return GetProcAddress(self, name) != nullptr;
}

// Gives the length without the NUL, or -1 with the buffer untouched. "ok" needs size 3: with size
// 2 the test 2 >= 2 refuses it, since the NUL would not fit.
int copy_out(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0 || static_cast<int>(text.size()) >= size) return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}

}  // namespace

extern "C" {

// Calls, registrations and the run itself go on: reset_control restores the settings, the
// encryption offer and the recorder's reply, not the state that initialize clears.
int KVPH_CALL kvphx_reset(void) {
    return kvph_guard([] {
        kvph_journal().reset();
        kvph_core().reset_control();
        return 0;
    });
}

// Uses locked, not running, so a test can set values before kvph_initialize; starting and stopping
// the core leave them in place.
int KVPH_CALL kvphx_set(const char* name, int value) {
    return kvph_guard([&] {
        return kvph_core().locked([&] { return kvph_core().settings.set(name, value) ? 0 : -1; });
    });
}

int KVPH_CALL kvphx_incoming(const char* number, const char* name, const char* address) {
    return core_run([&] { return kvph_core().lines.incoming(str(number), str(name), str(address)); });
}

int KVPH_CALL kvphx_remote_answer(int line) {
    return core_run([&] { return kvph_core().lines.remote_answer(line); });
}

int KVPH_CALL kvphx_remote_busy(int line) {
    return core_run([&] { return kvph_core().lines.remote_end(line, KVPH_TEXT_CALL_ERROR, "Line is busy"); });
}

int KVPH_CALL kvphx_remote_reject(int line) {
    return core_run([&] { return kvph_core().lines.remote_end(line, KVPH_TEXT_CALL_ERROR, "Rejected by remote"); });
}

int KVPH_CALL kvphx_remote_hangup(int line) {
    return core_run([&] {
        return kvph_core().lines.remote_end(line, KVPH_TEXT_CALL_ERROR, "Disconnected by remote");
    });
}

int KVPH_CALL kvphx_reg_reply(int id, int reply, int msgcount, const char* address) {
    return core_run([&] { return kvph_core().registry.reply(id, reply, msgcount, str(address)); });
}

int KVPH_CALL kvphx_text(int kind, int line, const char* text) {
    return core_run([&] { return post_event(kvph_make_text_event(kind, line, str(text))); });
}

int KVPH_CALL kvphx_levels(double input, double output) {
    return core_run([&] { return post_event(kvph_make_levels_event(input, output)); });
}

int KVPH_CALL kvphx_enc_state(int line, const char* remote, const char* local) {
    return core_run([&] { return post_event(kvph_make_encstate_event(line, str(remote), str(local))); });
}

// Replaces the whole offer, even while the core is stopped. Methods already chosen are not checked
// again; later kvph_enc_set_methods calls are held to the new list.
int KVPH_CALL kvphx_enc_offer(const char* methods) {
    return kvph_guard([&] {
        if (!methods) return -1;
        return kvph_core().locked([&] {
            kvph_core().encryption.set_offer(methods);
            return 0;
        });
    });
}

int KVPH_CALL kvphx_raw_event(int type) {
    return core_run([&] { return post_event(kvph_make_raw_event(type)); });
}

// Null goes through as null, not as empty text; it is the value reset_control itself passes.
int KVPH_CALL kvphx_rec_reply(const char* name) {
    return kvph_guard([&] {
        return kvph_core().locked([&] {
            kvph_core().recorder.force_reply(name);
            return 0;
        });
    });
}

int KVPH_CALL kvphx_force(const char* function, int result, int times) {
    return kvph_guard([&] {
        if (!is_core_function(function)) return -1;
        kvph_journal().force(function, result, times);
        return 0;
    });
}

int KVPH_CALL kvphx_journal_count(void) {
    return kvph_guard([] { return kvph_journal().count(); });
}

int KVPH_CALL kvphx_journal_entry(int index, int reveal, char* buffer, int size) {
    return kvph_guard([&] {
        std::string text;
        if (!kvph_journal().entry(index, reveal != 0, &text)) return -1;
        return copy_out(text, buffer, size);
    });
}

int KVPH_CALL kvphx_journal_clear(void) {
    return kvph_guard([] {
        kvph_journal().clear();
        return 0;
    });
}

int KVPH_CALL kvphx_command(const char* line, char* reply, int size) {
    return kvph_guard([&] {
        if (!line) return -1;
        const std::string answer = kvph_run_command(line);
        // The command has already run by now, so a short or null buffer loses just the text. The
        // return value still follows the first two letters: 0 for "ok 3", -1 for a reply that
        // starts with "err".
        copy_out(answer, reply, size);
        return answer.compare(0, 2, "ok") == 0 ? 0 : -1;
    });
}

}  // extern "C"
