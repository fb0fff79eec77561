// A parsed movie: the stage, fonts, elements in drawing order, initial variables
// and the rules that run on events. It owns its fonts and images.
#ifndef KVMP_MOVIE_H
#define KVMP_MOVIE_H

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

struct KVMPGdiDelete {
    void operator()(void* h) const { if (h) DeleteObject(static_cast<HGDIOBJ>(h)); }
};
template <class H>
using KVMPGdi = std::unique_ptr<typename std::remove_pointer<H>::type, KVMPGdiDelete>;

// A colour that an element may leave unset (then nothing is painted with it).
struct KVMPColor {
    bool set = false;
    COLORREF value = 0;
};

struct KVMPFont {
    std::string name;
    std::string face = "Arial";
    int size = 12;  // cell height in stage pixels
    bool bold = false;
    bool italic = false;
    KVMPGdi<HFONT> handle;
    int height = 0;  // cell height as GDI makes it, for centring a line
};

enum class KVMPKind { Rect, Ellipse, Label, Button, Field, List, Slider, Image, Meter };
enum class KVMPAlign { Left, Center, Right };

// A test on a value: `name` set (not empty, not "0"), `!name` not set, `name=a|b`
// equal to one of the alternatives, `name!=a|b` equal to none; an alternative that
// ends in "*" matches the values that begin with it. Name and alternatives may hold $(name).
struct KVMPTest {
    enum Op { Set, NotSet, Equal, NotEqual };
    Op op = Set;
    std::string name;
    std::string value;
};

// Tests joined by "&": the condition holds when all of them do; no test: always.
struct KVMPCondition {
    std::vector<KVMPTest> tests;
};

struct KVMPElement {
    KVMPKind kind = KVMPKind::Rect;
    std::string id;
    int line = 0;
    RECT box = {0, 0, 0, 0};  // stage coordinates
    KVMPColor fill, border, color, hover, pressed, selfill, selcolor, thumb;
    int radius = 0;
    int font = -1;  // index into the movie's fonts, -1 = the default font
    KVMPAlign align = KVMPAlign::Left;
    bool wrap = false;      // label: break lines at words
    std::string text;       // label and button text, list row template; may hold $(name)
    KVMPCondition visible;  // drawn and taking input only while this holds for the variables
    std::string var;        // field text, slider value
    std::string filter;     // field: the characters allowed; empty = all printable
    int max_length = 0;     // field: 0 = no limit
    bool mask = false;      // field: shown as "*", never copied out
    int row_height = 18;    // list
    std::string select;     // list: prefix of the variables that the selected row sets
    int min = 0, max = 100;  // slider, meter
    KVMPGdi<HBITMAP> image;
    SIZE image_size = {0, 0};
};

struct KVMPAction {
    enum Op { Send, Set, Rows, Clear, Call, Vars };
    Op op = Send;
    std::string a;  // send/call: text; set: variable; rows/clear: list id; vars: element name
    std::string b;  // set: value; rows: element name of a row; vars: field of the name
    std::string c;  // rows: field that keeps the selection; vars: field of the value
    std::string d;  // vars: prefix of the names
    KVMPCondition when;  // the action runs only while this holds
    int line = 0;
};

struct KVMPRule {
    enum Trigger { Message, Click, Change, Select, Enter, Load, Press };
    Trigger trigger = Message;
    int code = 0;    // Message
    std::string id;  // Click, Change, Select, Enter, Press
    std::vector<KVMPAction> actions;
};

struct KVMPMovie {
    int width = 240;
    int height = 420;
    COLORREF background = RGB(255, 255, 255);
    KVMPColor key;
    long long epoch = 0;  // moment 0 of the times that $(elapsed:name) reads, in seconds since 1970
    std::vector<KVMPFont> fonts;  // fonts[0] is the default font
    std::vector<KVMPElement> elements;
    std::vector<KVMPRule> rules;
    std::vector<std::pair<std::string, std::string>> vars;  // initial values

    int element_index(const std::string& id) const;
    const KVMPFont& font_of(const KVMPElement& e) const;
};

// Why a movie could not be played: the line (0 = the file as a whole) and the reason.
struct KVMPError {
    int line = 0;
    std::string reason;
    std::string text() const { return "line " + std::to_string(line) + ": " + reason; }
};

// Parses movie text; images are read from `folder` (with a trailing "\"), never elsewhere.
bool kvmp_parse_movie(const std::string& text, const std::string& folder, KVMPMovie* movie, KVMPError* error);
// The scene shown for a movie that cannot be played.
std::unique_ptr<KVMPMovie> kvmp_error_movie(const KVMPError& error);
// Makes the fonts' GDI objects.
void kvmp_make_fonts(KVMPMovie* movie);

#endif
