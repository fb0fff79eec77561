// Saving and loading a full call history whose entries hold encrypted values, through
// kvpxlib.dll with the controller's settings cipher as the encrypt and decrypt
// callbacks, against the same tree with nothing marked. Run by scripts/run-bench.sh.
//   kvpx_cipher_bench [ENTRIES]   (default 600: three lists at their cap of 200)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kvp_cipher.h"
#include "kvpx_client.h"
#include "kvtest_support.h"

namespace {

const int ROUNDS = 3;
const int SECRETS_PER_ENTRY = 3;  // account.pass, account.host, session.ip
const char* const LISTS[] = {"dialed", "missed", "received"};

std::string field(const char* tag, const std::string& value) {
    return std::string("<") + tag + ">" + value + "</" + tag + ">";
}

// A history entry as the call model files it: the call, a copy of its account, its session.
std::string entry(int i) {
    const std::string n = std::to_string(i);
    std::string e = "<oitem oiid=\"" + std::to_string(70000 + i) + "\" otype=\"call\">";
    e += field("number", "0301234" + n) + field("name", "Caller " + n);
    e += field("time", std::to_string(1160000000 + 60 * i)) +
         field("duration", std::to_string(i % 300));
    e += field("state", "7") + field("dir", std::to_string(i % 3));
    e += "<account>" + field("oid", "voip.accounts.65537") + field("login", "user" + n) +
         field("pass", "pw-" + n + "-secret") +
         field("host", "sip" + std::to_string(i % 7) + ".example.net") + field("proto", "iax2") +
         "</account>";
    e += "<session>" + field("id", n) + field("ip", "10.0." + std::to_string(i % 250) + ".1") +
         "</session>";
    return e + "</oitem>";
}

bool write_history(const std::string& path, int entries) {
    std::string text = "<?xml version=\"1.0\" ?><xObjEnt oid=\"calls\">";
    const int per_list = (entries + 2) / 3;
    for (int l = 0, i = 0; l < 3; ++l) {
        text += std::string("<") + LISTS[l] + " otype=\"array\">";
        for (int k = 0; k < per_list && i < entries; ++k, ++i) text += entry(i);
        text += std::string("</") + LISTS[l] + ">";
    }
    text += "</xObjEnt>";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

struct Times {
    double save = 1e9;
    double load = 1e9;
};

// Best of ROUNDS: a save of the whole history after one change, and a load into a fresh tree.
bool measure(const std::string& path, bool marked, Times& best) {
    for (int round = 0; round < ROUNDS; ++round) {
        KVPXLock lock;
        kvpx_init();
        for (const char* name : {"pass", "host", "ip", "url"})
            kvpx_encrypt_name(name, marked ? 1 : 0);
        double t0 = kvtest::seconds_now();
        if (kvpx_load(path.c_str()) != 0) return false;
        const double load = kvtest::seconds_now() - t0;
        kvpx_set_val(NULL, "calls.dialed.70000.state", round % 2 ? "7" : "8");
        t0 = kvtest::seconds_now();
        if (kvpx_save(NULL) != 0) return false;
        const double save = kvtest::seconds_now() - t0;
        kvpx_exit();
        // The first load reads the plain file; later ones read what the save wrote.
        if (round > 0 && load < best.load) best.load = load;
        if (save < best.save) best.save = save;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? atoi(argv[1]) : 600;
    char temp[MAX_PATH];
    if (entries < 1 || !GetTempPathA(MAX_PATH, temp)) return 2;
    const std::string path = std::string(temp) + "kvpx_cipher_bench_calls.xml";
    HMODULE lib = LoadLibraryA("kvpxlib");
    if (!lib || kvpx_bind_module(lib) != 0) return 3;
    kvpx_set_encdec(encrypt_setting, decrypt_setting);

    Times plain, secret;
    const bool ok = write_history(path, entries) && measure(path, false, plain) &&
                    write_history(path, entries) && measure(path, true, secret);
    DeleteFileA(path.c_str());
    kvpx_unbind_module();
    FreeLibrary(lib);
    if (!ok) return 4;

    const int values = entries * SECRETS_PER_ENTRY;
    printf("history: %d entries, %d encrypted values, best of %d rounds\n", entries, values,
           ROUNDS);
    printf("  nothing marked : save %8.1f ms   load %8.1f ms\n", plain.save * 1e3,
           plain.load * 1e3);
    printf("  values marked  : save %8.1f ms   load %8.1f ms\n", secret.save * 1e3,
           secret.load * 1e3);
    printf("  per value      : save %8.3f ms   load %8.3f ms\n",
           (secret.save - plain.save) * 1e3 / values, (secret.load - plain.load) * 1e3 / values);
    printf("ratio: save with values marked %.2f times the time of the same tree unmarked\n",
           secret.save / plain.save);
    printf("ratio: load with values marked %.2f times the time of the same tree unmarked\n",
           secret.load / plain.load);
    return 0;
}
