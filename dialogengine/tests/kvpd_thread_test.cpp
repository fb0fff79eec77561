// The engine belongs to the thread that initialised it: every other thread is
// refused, and the engine can be ended and started again without reusing ids.
#include <functional>
#include <thread>

#include <objbase.h>

#include "kvpd_driver.h"
#include "kvtest_support.h"

namespace {

// Calls an export with every argument zero or NULL.
template <class... A>
int call_zeroed(int(__stdcall* f)(A...)) {
    // A() value-initialises each parameter type, giving 0 for an int and NULL for a pointer. The
    // pack is deduced from the export's signature, so one template serves them all.
    return f(A()...);
}

// Keeps the call unmade, so that a test can choose the thread and the moment, and keeps the name
// for the failure text.
struct NamedCall {
    std::string name;
    std::function<int()> call;
};

// Each lambda looks its export up in kvpd() only when it runs. The order is that of KVPD_TABLE, so
// results can be matched to calls by index.
std::vector<NamedCall> every_export() {
    return {
#define KVPD_ZERO_CALL(name, params, args) {#name, [] { return call_zeroed(kvpd().name); }},
        KVPD_TABLE(KVPD_ZERO_CALL)
#undef KVPD_ZERO_CALL
    };
}

// What an export gives a thread that is not the engine's.
int refusal_of(const std::string& name) {
    if (name == "kvpd_sleep") return KVPD_OK;
    if (name == "kvpd_init") return KVPD_ERR_FAIL;  // initialised on another thread
    // The arguments are zero or NULL as well, so this answer also expects the thread check to come
    // before any check of arguments.
    return KVPD_ERR_THREAD;
}

TEST(KvpdExports, AllFortyBindByPlainName) {
    HMODULE module = LoadLibraryA("kvpdfwin");
    ASSERT_NE(nullptr, module);
    ASSERT_EQ(40u, kvpd_names().size());
    for (const std::string& name : kvpd_names())
        EXPECT_NE(nullptr, GetProcAddress(module, name.c_str())) << name;
    KVPDDriver fresh;
    // Binds into a driver of its own, so the count doesn't depend on what the shared kvpd()
    // already holds.
    EXPECT_EQ(40, kvpd_bind_all(module, &fresh));
    // And nothing else: no decorated or extra names.
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    // A loaded module's handle is its base address, so the headers are reached by adding offsets
    // to it.
    const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const IMAGE_EXPORT_DIRECTORY* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    EXPECT_EQ(40u, exports->NumberOfNames);
    // Equal counts of names and functions leave no room for an export by ordinal alone.
    EXPECT_EQ(40u, exports->NumberOfFunctions);
    FreeLibrary(module);
}

class ThreadRule : public EngineTest {};

TEST_F(ThreadRule, EveryExportRefusesASecondThread) {
    // An open dialog gives the refused calls something to damage; its id is looked up again at the
    // end.
    const int id = create(0);
    const std::vector<NamedCall> calls = every_export();
    ASSERT_EQ(40u, calls.size());
    // Filled by the other thread and read only after join, so it needs no lock.
    std::vector<int> results;
    std::thread other([&] {
        for (const NamedCall& c : calls) results.push_back(c.call());
    });
    other.join();
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(refusal_of(calls[i].name), results[i]) << calls[i].name;
    // Nothing happened to the engine or its dialog.
    int bits = 0;
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_get_state(id, &bits));
}

TEST_F(ThreadRule, ASecondThreadCannotInitialise) {
    int rc = 0;
    std::thread other([&] { rc = kvpd().kvpd_init(50); });
    other.join();
    // The argument 50 is one that kvpd_init accepts elsewhere in these tests, so the refusal comes
    // from the thread.
    EXPECT_EQ(KVPD_ERR_FAIL, rc);
}

TEST_F(ThreadRule, TheEngineThreadRunsAtIdlePriority) {
    EXPECT_EQ(THREAD_PRIORITY_IDLE, GetThreadPriority(GetCurrentThread()));
    // KVPD_REFUSED is what kvpd_exit returns here even though it does its work, as the restored
    // priority on the next line shows.
    EXPECT_EQ(KVPD_REFUSED, kvpd().kvpd_exit());
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, GetThreadPriority(GetCurrentThread()));
}

TEST(EngineLife, EveryExportRefusesBeforeInitAndAfterExit) {
    const std::vector<NamedCall> calls = every_export();
    auto expect_refused = [&](const char* when) {
        for (const NamedCall& c : calls) {
            // A zeroed kvpd_init would be an attempt to start the engine, and kvpd_sleep needs no
            // engine.
            if (c.name == "kvpd_init" || c.name == "kvpd_sleep") continue;
            EXPECT_EQ(KVPD_ERR_THREAD, c.call()) << c.name << " " << when;
        }
    };
    expect_refused("before init");
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_init(50));
    int id = 0;
    // Left open on purpose: the exit has to destroy it, which the search for its title checks
    // below.
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_create(0, 0, NULL, NULL, "life", "m", &id));
    EXPECT_EQ(KVPD_REFUSED, kvpd().kvpd_exit());
    expect_refused("after exit");
    EXPECT_EQ(nullptr, FindWindowA("#32770", "life"));
}

TEST(EngineLife, InitExitInitGivesNewIds) {
    std::vector<int> ids;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(KVPD_OK, kvpd().kvpd_init(50)) << round;
        for (int i = 0; i < 2; ++i) {
            int id = 0;
            ASSERT_EQ(KVPD_OK, kvpd().kvpd_create(0, 0, NULL, NULL, "again", "m", &id));
            ids.push_back(id);
        }
        int count = -1;
        EXPECT_EQ(KVPD_OK, kvpd().kvpd_get_count(&count));
        EXPECT_EQ(2, count) << "the list starts empty after init";
        EXPECT_EQ(KVPD_REFUSED, kvpd().kvpd_exit());
    }
    // Compares across rounds too: ids[2], the first of round 1, must exceed ids[1], the last of
    // round 0.
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_GT(ids[i], ids[i - 1]);
}

TEST(EngineLife, DestroyedIdsAreNotGivenAgain) {
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_init(50));
    int first = 0, second = 0;
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_create(0, 0, NULL, NULL, "a", "m", &first));
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_close(first, 0));
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_create(0, 0, NULL, NULL, "b", "m", &second));
    // The list is empty again at this point, yet numbering goes on from the closed dialog.
    EXPECT_EQ(first + 1, second);
    int bits;
    EXPECT_EQ(KVPD_ERR_NODLG, kvpd().kvpd_get_state(first, &bits));
    kvpd().kvpd_exit();
}

// OLE is initialised by the engine and undone by its exit.
TEST(EngineLife, OleLivesFromInitToExit) {
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_init(50));
    // CoInitializeEx gives S_FALSE when COM is already up on the thread. That still counts as a
    // success and needs its own CoUninitialize, or the S_OK check after the exit would fail.
    HRESULT inside = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    CoUninitialize();
    EXPECT_EQ(S_FALSE, inside) << "OLE is already up on the engine thread";
    kvpd().kvpd_exit();
    HRESULT after = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    CoUninitialize();
    EXPECT_EQ(S_OK, after) << "the engine's exit undid its OleInitialize";
}

TEST(EngineLife, TheFirstDialogOfAProcessIsOne) {
    // Needs a fresh process, since other tests in this one may have used up ids.
    const std::string probe = kvtest::self_dir() + "kvpd_first_id.exe";
    EXPECT_EQ(1, kvtest::run_process(kvtest::quote(probe)));
}

}  // namespace

namespace {

TEST(KvpdSleep, SleepsOnAnyThreadAndNeverForever) {
    for (int ms : {0, 30, -1}) {
        int rc = -99;
        const DWORD start = GetTickCount();
        std::thread other([&] { rc = kvpd().kvpd_sleep(ms); });
        other.join();
        const DWORD took = GetTickCount() - start;
        EXPECT_EQ(KVPD_OK, rc) << ms;
        // Allows 5 ms for the coarse tick count: a sleep of 30 passes from 25 ms on.
        EXPECT_GE(took + 5, static_cast<DWORD>(ms > 0 ? ms : 0)) << ms;
        EXPECT_LT(took, 1000u) << ms;
    }
}

}  // namespace
