/*
 * Writes each call as a line such as f(1,"abc") and keeps it in two forms, one with the arguments
 * as given and one with secrets replaced. The KVPHArg functions build both forms of an argument,
 * record() joins them into an entry and then looks up whether a result is forced for that
 * function. Entries and forced results share one critical section, which the journal's public
 * methods take themselves.
 */
#include "kvph_journal.h"

#include "kvlock.h"

#include <cstdio>
#include <cstring>

namespace {

// The oldest entries go first when the journal is full.
const size_t kMaxEntries = 4096;
const char* const kHidden = "***";

// Quotes and backslashes get a backslash and control bytes become hex, so a newline shows as \x0A
// and an argument stays on one line; bytes from 128 up pass unchanged.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    // Unsigned, so that bytes above 127 do not turn negative and count as control bytes.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c == 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

KVPHArg same(const std::string& s) { return KVPHArg{s, s}; }

// Entries may hold passwords: their memory is overwritten before it is freed.
void wipe(std::string& s) {
    if (!s.empty()) SecureZeroMemory(&s[0], s.size());
    s.clear();
}

std::string join(const char* function, const std::vector<KVPHArg>& args, std::string KVPHArg::*part) {
    std::string out = std::string(function) + "(";
    for (size_t i = 0; i < args.size(); ++i) out += (i ? "," : "") + args[i].*part;
    return out + ")";
}

}  // namespace

KVPHArg KVPHArg::num(int value) { return same(std::to_string(value)); }

KVPHArg KVPHArg::real(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return same(text);
}

KVPHArg KVPHArg::chr(char value) { return same(quoted(std::string(1, value))); }

// An address would differ between runs, so only null or not null is noted.
KVPHArg KVPHArg::ptr(const void* value) { return same(value ? "ptr" : "NULL"); }

KVPHArg KVPHArg::text(const char* value) { return same(value ? quoted(value) : "NULL"); }

KVPHArg KVPHArg::text(const char* value, int size) {
    if (!value || size <= 0) return same(value ? "\"\"" : "NULL");
    // strnlen stops at size, so a buffer without a terminator is not read past its end.
    return same(quoted(std::string(value, strnlen(value, static_cast<size_t>(size)))));
}

KVPHArg KVPHArg::secret(const char* value) {
    KVPHArg arg = text(value);
    if (value) arg.masked = quoted(kHidden);
    return arg;
}

// The password sits between the first ":" and the last "@" (hosts hold no "@").
KVPHArg KVPHArg::dial(const char* value) {
    KVPHArg arg = text(value);
    if (!value) return arg;
    std::string masked = value;
    const size_t at = masked.rfind('@');
    // Without an "@" both positions are npos and nothing is masked. In "bob:pw@host/12" the colon
    // is at 3 and the "@" at 6, so the two characters between them become "***".
    const size_t colon = at == std::string::npos ? at : masked.find(':');
    if (colon < at) masked.replace(colon + 1, at - colon - 1, kHidden);
    arg.masked = quoted(masked);
    return arg;
}

KVPHJournal& kvph_journal() {
    static KVPHJournal* journal = new KVPHJournal;
    return *journal;
}

KVPHJournal::KVPHJournal() { InitializeCriticalSection(&lock_); }

KVPHJournal::~KVPHJournal() { DeleteCriticalSection(&lock_); }

bool KVPHJournal::record(const char* function, const KVPHArgs& args, int* forced) {
    // Built before the lock is taken, so other threads do not wait for the formatting.
    Entry e{join(function, args, &KVPHArg::shown), join(function, args, &KVPHArg::masked)};
    KVLock lock(&lock_);
    entries_.push_back(std::move(e));
    if (entries_.size() > kMaxEntries) {
        wipe(entries_.front().shown);
        entries_.pop_front();
    }
    return take_forced(function, forced);
}

bool KVPHJournal::take_forced(const std::string& function, int* result) {
    auto it = forced_.find(function);
    if (it == forced_.end()) return false;
    *result = it->second.result;
    // With times 2, the first call leaves 1 and the second removes the entry; a negative count is
    // not lowered and stays in force.
    if (it->second.times > 0 && --it->second.times == 0) forced_.erase(it);
    return true;
}

int KVPHJournal::count() {
    KVLock lock(&lock_);
    return static_cast<int>(entries_.size());
}

bool KVPHJournal::entry(int index, bool reveal, std::string* text) {
    KVLock lock(&lock_);
    if (index < 0 || index >= static_cast<int>(entries_.size())) return false;
    *text = reveal ? entries_[index].shown : entries_[index].masked;
    return true;
}

void KVPHJournal::clear() {
    KVLock lock(&lock_);
    for (Entry& e : entries_) wipe(e.shown);
    entries_.clear();
}

void KVPHJournal::force(const std::string& function, int result, int times) {
    KVLock lock(&lock_);
    if (times == 0)
        forced_.erase(function);
    else
        forced_[function] = Forced{result, times};
}

void KVPHJournal::reset() {
    clear();
    KVLock lock(&lock_);
    forced_.clear();
}
