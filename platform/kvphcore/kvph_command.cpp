/*
 * Runs one text command against the phone core's control functions and answers with a text that
 * begins with "ok" or "err". The line is split into words, the first word picks a row of
 * kCommands, and the row's handler reads the other words through a Call. The handler's number then
 * becomes the reply: below 0 is a refusal, with INT_MIN set apart for words that did not parse.
 * The journal command bypasses the table because its answer can be a text.
 */
#include "kvph_command.h"

#include "kvph_journal.h"
#include "kvphcore_control.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// Spaces and tabs separate words. A word that starts with a quote runs to the closing quote, so it
// can be empty or hold spaces, and a backslash in it makes the next character literal: text 1 "a
// \"b\"" gives the words text, 1 and a "b". A quote inside a bare word is an ordinary character.
bool split_words(const std::string& line, Words* words) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] != '"') {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        } else {
            for (++i;; ++i) {
                if (i >= line.size()) return false;  // no closing quote
                if (line[i] == '"') break;
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                word += line[i];
            }
            ++i;
        }
        words->push_back(word);
    }
    return true;
}

bool to_int(const std::string& s, int* value) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno only on overflow, so an old value has to be cleared first. Base 0 accepts
    // prefixes: "0x10" is 16 and "010" is 8. Trailing characters, as in "12a", are refused, and
    // value is then left alone.
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

bool to_double(const std::string& s, double* value) {
    if (s.empty()) return false;
    char* end = nullptr;
    *value = std::strtod(s.c_str(), &end);
    // Unlike to_int, this has already written value when it returns false, so the result must be
    // checked before the number is used.
    return *end == '\0';
}

// Reads the words by position, with the command name at 0. ok only ever changes from true to
// false, so a handler can read everything and test it once; a missing word gives 0 or "" until
// then. The texts point into the caller's words and live no longer than those.
struct Call {
    const Words& w;
    bool ok = true;

    int num(size_t i) {
        int v = 0;
        if (i >= w.size() || !to_int(w[i], &v)) ok = false;
        return v;
    }
    // The fallback is for a missing word only; a word that is there but is no number still clears
    // ok.
    int num_or(size_t i, int fallback) { return i < w.size() ? num(i) : fallback; }
    double real(size_t i) {
        double v = 0;
        if (i >= w.size() || !to_double(w[i], &v)) ok = false;
        return v;
    }
    const char* text(size_t i) {
        if (i >= w.size()) ok = false;
        return i < w.size() ? w[i].c_str() : "";
    }
    const char* text_or(size_t i, const char* fallback) { return i < w.size() ? w[i].c_str() : fallback; }
};

const char* const kBadArgs = "err bad arguments";

// A result of 0 or more is "ok", with the value when asked for.
std::string reply(int result, bool with_value = false) {
    if (result < 0) return "err refused";
    return with_value ? "ok " + std::to_string(result) : "ok";
}

std::string journal(const Words& w) {
    // "journal" alone gives the number of entries, "journal clear" empties it, and "journal 3"
    // fetches the entry with index 3.
    if (w.size() == 1) return "ok " + std::to_string(kvphx_journal_count());
    if (w[1] == "clear") return reply(kvphx_journal_clear());
    int index = 0;
    std::string entry;
    if (!to_int(w[1], &index)) return kBadArgs;
    if (!kvph_journal().entry(index, false, &entry)) return "err no such entry";
    return "ok " + entry;
}

// Each handler reads all its words first and acts only when they were all fine.
const int kBadWords = INT_MIN;
using Handler = int (*)(Call& c);

// with_value decides whether a good result is shown: 2 becomes "ok 2" with it and plain "ok"
// without.
struct Command {
    const char* name;
    Handler run;
    bool with_value;
};

const Command kCommands[] = {
    {"ping", [](Call&) { return 0; }, false},
    {"reset", [](Call&) { return kvphx_reset(); }, false},
    {"set", [](Call& c) {
        const char* name = c.text(1);
        const int value = c.num(2);
        return c.ok ? kvphx_set(name, value) : kBadWords;
    }, false},
    {"incoming", [](Call& c) {
        const char* number = c.text(1);
        const char* name = c.text(2);
        const char* address = c.text(3);
        return c.ok ? kvphx_incoming(number, name, address) : kBadWords;
    }, true},
    {"answer", [](Call& c) { const int l = c.num(1); return c.ok ? kvphx_remote_answer(l) : kBadWords; }, false},
    {"busy", [](Call& c) { const int l = c.num(1); return c.ok ? kvphx_remote_busy(l) : kBadWords; }, false},
    {"reject", [](Call& c) { const int l = c.num(1); return c.ok ? kvphx_remote_reject(l) : kBadWords; }, false},
    {"hangup", [](Call& c) { const int l = c.num(1); return c.ok ? kvphx_remote_hangup(l) : kBadWords; }, false},
    {"regreply", [](Call& c) {
        const int id = c.num(1);
        const int code = c.num(2);
        // The last two words are optional: "regreply 1 2" passes count 0 and an empty address.
        const int count = c.num_or(3, 0);
        const char* address = c.text_or(4, "");
        return c.ok ? kvphx_reg_reply(id, code, count, address) : kBadWords;
    }, false},
    {"text", [](Call& c) {
        const int kind = c.num(1);
        const int line = c.num(2);
        const char* message = c.text(3);
        return c.ok ? kvphx_text(kind, line, message) : kBadWords;
    }, false},
    {"levels", [](Call& c) {
        const double in = c.real(1);
        const double out = c.real(2);
        return c.ok ? kvphx_levels(in, out) : kBadWords;
    }, false},
    {"encstate", [](Call& c) {
        const int line = c.num(1);
        const char* remote = c.text(2);
        const char* local = c.text(3);
        return c.ok ? kvphx_enc_state(line, remote, local) : kBadWords;
    }, false},
    {"encmethods", [](Call& c) { return kvphx_enc_offer(c.text_or(1, "")); }, false},
    {"event", [](Call& c) { const int t = c.num(1); return c.ok ? kvphx_raw_event(t) : kBadWords; }, false},
    {"force", [](Call& c) {
        const char* function = c.text(1);
        const int result = c.num(2);
        // Without a third argument times is -1.
        const int times = c.num_or(3, -1);
        return c.ok ? kvphx_force(function, result, times) : kBadWords;
    }, false},
    {"unforce", [](Call& c) {
        const char* function = c.text(1);
        // Makes the same call as "force" with result 0 and times 0.
        return c.ok ? kvphx_force(function, 0, 0) : kBadWords;
    }, false},
};

}  // namespace

std::string kvph_run_command(const std::string& line) {
    Words words;
    if (!split_words(line, &words)) return "err unclosed quote";
    if (words.empty()) return "err empty command";
    if (words[0] == "journal") return journal(words);
    for (const Command& cmd : kCommands) {
        if (words[0] != cmd.name) continue;
        Call call{words};
        const int result = cmd.run(call);
        // kBadWords has to be caught before reply, which would turn it into "err refused" like
        // other negative results.
        return result == kBadWords ? kBadArgs : reply(result, cmd.with_value);
    }
    return "err unknown command";
}
