// Generates an address-book store file of 10,000 contacts (about 5 MB) and compares, best
// of five rounds: TinyXML's bare LoadFile against loadFile, and TinyXML's SaveFile of the
// parsed document against Save after one change. Run by scripts/run-bench.sh.
#include <windows.h>

#include <cstdio>
#include <string>

#include "kvpx_obj.h"
#include "kvtest_support.h"
#include "tinyxml.h"

namespace {

// Each measurement pairs best_of, which repeats a round and keeps the shortest time, with timed,
// which puts the clock around a single call. A failed call becomes -1 and travels through both
// helpers to main, which checks the four results together before it reports. The generated book
// feeds every load, and its size is taken before the store's saves run. Store rounds need Init
// before loadFile and Exit afterwards, and both stay outside the clock.
const int CONTACTS = 10000;
const int ROUNDS = 5;

double seconds_now() { return kvtest::seconds_now(); }

std::string field(const char* tag, const std::string& value) {
    return std::string("            <") + tag + ">" + value + "</" + tag + ">\n";
}

std::string contact(int i) {
    const std::string n = std::to_string(i);
    // Contact 0 gets oiid 65537, the item main later addresses as address.book.65537.phone, so the
    // two numbers must change together.
    std::string c = "        <oitem oiid=\"" + std::to_string(65537 + i) + "\" otype=\"addr\">\n";
    c += field("name", "Contact Number " + n + " Lastname-" + n);
    // The entities &amp;, &lt; and &gt; give the parser escapes to decode in each contact.
    c += field("company", "Company &amp; Partners " + std::to_string(i % 97) + " Limited");
    c += field("phone", "+49 30 " + std::to_string(1000000 + i));
    c += field("mobile", "+49 170 " + std::to_string(2000000 + i));
    c += field("fax", "+49 30 " + std::to_string(3000000 + i));
    c += field("email", "contact." + n + "@example-company-" + std::to_string(i % 97) + ".com");
    c += field("street", "Long Street Name " + std::to_string(i % 300 + 1));
    c += field("city", "Some City " + std::to_string(i % 50));
    c += field("zip", std::to_string(10000 + i % 89999));
    c += field("note", "Met at the conference " + std::to_string(2000 + i % 20) +
                           "; call back &lt;after&gt; lunch");
    c += "        </oitem>\n";
    return c;
}

bool write_book(const std::string& path) {
    std::string text = "<?xml version=\"1.0\" ?>\n<xObjEnt oid=\"address\">\n    <book otype=\"array\">\n";
    for (int i = 0; i < CONTACTS; ++i) text += contact(i);
    text += "    </book>\n</xObjEnt>\n";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    // The result is kept rather than returned at once, so the file is closed even after a short
    // write; fclose can still fail while flushing.
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

long long file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 bits is
    // undefined.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

template <class F>
double best_of(F round) {
    double best = 1e9;
    for (int i = 0; i < ROUNDS; ++i) {
        double t = round();
        // One failed round ends the measurement, so a negative time can't win as the smallest.
        if (t < 0) return -1;
        if (t < best) best = t;
    }
    return best;
}

template <class F>
double timed(F body) {
    double start = seconds_now();
    if (!body()) return -1;
    return seconds_now() - start;
}

void report(const char* what, double seconds, long long bytes) {
    // 5,000,000 bytes in 0.05 s print as 50.0 ms and 100.0 MB/s.
    printf("%-34s %8.1f ms  %7.1f MB/s\n", what, seconds * 1e3, bytes / seconds / 1e6);
}

}  // namespace

int main() {
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    const std::string book = std::string(tmp) + "kvpx_bench_book.xml";
    const std::string copy = std::string(tmp) + "kvpx_bench_copy.xml";
    if (!write_book(book)) return 1;
    const long long size = file_size(book);
    printf("%d contacts, %lld bytes\n", CONTACTS, size);

    const double bare_load = best_of([&] {
        // A fresh document per round; it is destroyed after timed has returned, so its teardown
        // isn't counted.
        TiXmlDocument doc;
        return timed([&] { return doc.LoadFile(book.c_str()); });
    });
    const double store_load = best_of([&] {
        KVPXObj::Init();
        double t = timed([&] { return KVPXObj::loadFile(book.c_str()) == 0; });
        KVPXObj::Exit();
        return t;
    });
    TiXmlDocument parsed;
    if (!parsed.LoadFile(book.c_str())) return 1;
    const double bare_save = best_of([&] { return timed([&] { return parsed.SaveFile(copy.c_str()); }); });
    const long long saved_size = file_size(copy);

    KVPXObj::Init();
    if (KVPXObj::loadFile(book.c_str()) != 0) return 1;
    KVPXObj* phone = KVPXObj::get_root()->getChild("address.book.65537.phone");
    if (!phone || phone->setVal("+49 30 999") != 0) return 1;
    const double store_save = best_of([&] { return timed([&] { return KVPXObj::get_root()->Save() == 0; }); });
    const long long store_size = file_size(book);
    KVPXObj::Exit();

    if (bare_load < 0 || store_load < 0 || bare_save < 0 || store_save < 0) return 1;
    report("TinyXML LoadFile", bare_load, size);
    report("loadFile", store_load, size);
    report("TinyXML SaveFile", bare_save, saved_size);
    report("Save after one change", store_save, store_size);
    // Both loads read the same bytes, so the throughput ratio shrinks to the inverse ratio of
    // times: 50 ms against 100 ms gives 0.50.
    printf("ratio: load %.2f of TinyXML's LoadFile throughput\n", bare_load / store_load);
    // The two saved files can differ in size, so each time is divided into its own byte count.
    printf("ratio: save %.2f of TinyXML's SaveFile throughput\n",
           (store_size / store_save) / (saved_size / bare_save));
    DeleteFileA(book.c_str());
    DeleteFileA(copy.c_str());
    return 0;
}
