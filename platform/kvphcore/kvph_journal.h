// The journal of kvph_ calls and the results a test forces on them. Entries
// keep passwords in memory only; the masked form hides them.
#ifndef KVPH_JOURNAL_H
#define KVPH_JOURNAL_H

#include <windows.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

struct KVPHArg {
    std::string shown;   // as given
    std::string masked;  // with secrets hidden

    static KVPHArg num(int value);
    static KVPHArg real(double value);
    static KVPHArg chr(char value);
    static KVPHArg ptr(const void* value);
    static KVPHArg text(const char* value);
    static KVPHArg text(const char* value, int size);  // a buffer of this size
    static KVPHArg secret(const char* value);
    static KVPHArg dial(const char* value);  // [login[:password]@]host[/number]
};

using KVPHArgs = std::vector<KVPHArg>;

class KVPHJournal {
public:
    KVPHJournal();
    ~KVPHJournal();
    KVPHJournal(const KVPHJournal&) = delete;
    KVPHJournal& operator=(const KVPHJournal&) = delete;

    // Notes the call; true with the result when one is forced for it.
    bool record(const char* function, const KVPHArgs& args, int* forced);
    int count();
    bool entry(int index, bool reveal, std::string* text);
    void clear();

    void force(const std::string& function, int result, int times);
    void reset();

private:
    struct Entry {
        std::string shown;
        std::string masked;
    };
    struct Forced {
        int result;
        int times;  // below 0: until changed
    };

    bool take_forced(const std::string& function, int* result);

    CRITICAL_SECTION lock_;
    std::deque<Entry> entries_;
    std::map<std::string, Forced> forced_;
};

// Never destroyed, like the core.
KVPHJournal& kvph_journal();

#endif
