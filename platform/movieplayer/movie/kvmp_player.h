// A playing movie: its variables, the rules that run on received texts and on
// input, the state of its interactive elements, input handling and drawing.
#ifndef KVMP_PLAYER_H
#define KVMP_PLAYER_H

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvmp_clock.h"
#include "kvmp_movie.h"
#include "kvmp_text.h"
#include "kvmp_view.h"

// What the movie asks of its control.
class KVMPPlayerHost {
public:
    virtual void movie_send(const std::string& text) = 0;     // a text to the host
    virtual void movie_call(const std::string& request) = 0;  // a call to the host
    virtual void movie_invalidate() = 0;                      // the picture changed
    virtual void movie_capture(bool on) = 0;                  // keep the mouse while a button is held

protected:
    ~KVMPPlayerHost() = default;
};

// What $(name) may name while a rule runs besides the variables: the received
// text's parameters ($(1), $(xml:path)) and the fields of a list row.
struct KVMPRuleContext {
    const std::vector<std::string>* params = nullptr;
    const KVMPRow* row = nullptr;
};

class KVMPPlayer {
public:
    explicit KVMPPlayer(KVMPPlayerHost* host);
    ~KVMPPlayer();
    KVMPPlayer(const KVMPPlayer&) = delete;
    KVMPPlayer& operator=(const KVMPPlayer&) = delete;

    // Starts a movie: its initial variables (host-set ones stay), then its load rules.
    void set_movie(std::unique_ptr<KVMPMovie> movie);
    const KVMPMovie* movie() const { return movie_.get(); }

    std::string var(const std::string& name) const;
    void set_var(const std::string& name, const std::string& value);
    // A text on the movie channel: the rules of its code run.
    void receive(const std::string& text);

    // Input in stage coordinates; true when the movie took it.
    bool mouse(UINT msg, POINT stage, WPARAM keys);
    // Keyboard messages (WM_KEYDOWN, WM_CHAR, ...); true when the movie took it.
    bool key(UINT msg, WPARAM wparam, LPARAM lparam);
    // True when the focused element edits text (for the cursor shape).
    bool over_field(POINT stage) const;

    void draw(HDC dc, const KVMPView& view, bool paint_background, COLORREF background);

private:
    struct State {
        bool hover = false, pressed = false;    // button
        int caret = 0, anchor = 0, scroll = 0;  // field
        std::vector<KVMPRow> rows;              // list
        int selected = -1, top = 0;
        bool dragging = false;  // slider
    };
    using Context = KVMPRuleContext;

    std::string lookup(const std::string& name, const Context& ctx) const;
    std::string expand(const std::string& text, const Context& ctx = Context()) const;
    bool holds(const KVMPCondition& c, const Context& ctx) const;
    bool visible(const KVMPElement& e) const { return holds(e.visible, Context()); }
    void run_rules(KVMPRule::Trigger trigger, int code, const std::string& id, const Context& ctx);
    void run_action(const KVMPAction& a, const Context& ctx);
    void select_row(int index, int row);
    void set_selection(int index, int row);
    void fill_rows(const KVMPAction& a, const Context& ctx);
    void fill_vars(const KVMPAction& a, const Context& ctx);
    void changed() { host_->movie_invalidate(); }

    // Input (kvmp_input.cpp).
    int hit(POINT stage) const;
    bool mouse_down(int index, POINT stage, WPARAM keys);
    bool mouse_up(POINT stage);
    bool mouse_move(POINT stage, WPARAM keys);
    bool wheel(int delta);
    void slide_to(int index, POINT stage);
    void list_click(int index, POINT stage);
    bool list_key(int index, WPARAM vk);

    // Text fields (kvmp_field.cpp).
    bool field_key(int index, UINT msg, WPARAM wparam);
    void field_insert(int index, const std::string& text);
    void field_caret_at(int index, POINT stage, bool extend);
    int text_width(const KVMPElement& e, const std::string& text, size_t count) const;
    std::string field_shown(const KVMPElement& e, const std::string& text) const;  // masked or not
    void field_scroll(int index);
    std::string field_selection(int index) const;

    // Drawing (kvmp_render.cpp).
    void draw_element(HDC dc, size_t index);
    // `plain`: one left-aligned line whatever the element's alignment (text fields).
    void draw_text(HDC dc, const KVMPElement& e, const RECT& r, const std::string& text, COLORREF color,
                   bool plain = false) const;
    void draw_field(HDC dc, size_t index);
    void draw_list(HDC dc, size_t index);
    void draw_slider(HDC dc, size_t index);
    void draw_meter(HDC dc, size_t index);

    KVMPPlayerHost* host_;
    std::shared_ptr<KVMPMovie> movie_;
    std::vector<State> states_;
    std::map<std::string, std::string> vars_;
    int focus_ = -1;     // field or list with the keyboard
    int captured_ = -1;  // element that holds the mouse
    int hovered_ = -1;   // element under the mouse
    int depth_ = 0;      // nested rule runs (a host that answers at once)
    BYTE lead_byte_ = 0;  // first byte of a double-byte character typed into a field
    HDC measure_dc_;
    mutable bool clock_shown_ = false;  // the last drawing showed a running time
    KVMPTicker ticker_;                 // repaints while it does
};

#endif
