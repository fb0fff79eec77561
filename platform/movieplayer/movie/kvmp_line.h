// One line of movie text split into its keyword and name=value attributes.
#ifndef KVMP_LINE_H
#define KVMP_LINE_H

#include <windows.h>

#include <string>
#include <vector>

#include "kvmp_movie.h"

// Thrown inside the parser only; kvmp_parse_movie turns it into its result.
struct KVMPParseFailure {
    KVMPError error;
};

class KVMPLine {
public:
    // Splits the text of line `number`; fails on an unterminated string or a word without "=".
    KVMPLine(const std::string& text, int number);
    bool empty() const { return keyword_.empty(); }
    const std::string& keyword() const { return keyword_; }
    int number() const { return number_; }

    bool has(const char* name) const;
    std::string text(const char* name, const std::string& fallback = std::string());
    std::string required(const char* name);
    int integer(const char* name, int fallback, int low = -100000, int high = 100000);
    int required_integer(const char* name, int low = -100000, int high = 100000);
    bool flag(const char* name, bool fallback);
    KVMPColor color(const char* name);
    // Fails on the first attribute that no call above has taken.
    void finish() const;
    [[noreturn]] void fail(const std::string& reason) const;

private:
    struct Attr {
        std::string name, value;
        bool used = false;
    };
    Attr* find(const char* name);

    std::string keyword_;
    std::vector<Attr> attrs_;
    int number_;
};

#endif
