// Mouse and keyboard of a playing movie: buttons, lists, sliders and the focus.
#include <windowsx.h>

#include <algorithm>

#include "kvmp_player.h"

namespace {

// Turns mouse and key messages into changes of the elements' states, variables and rules. A press
// finds the element under the pointer and stores it in `captured_`; moves and the release then go
// to that element wherever the pointer is. Fields and lists also take the focus, which decides
// where `key` sends the keyboard. `hovered_` follows the pointer on its own and picks the list
// that the wheel scrolls. The results tell the caller whether the input was used.
bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

bool interactive(KVMPKind k) {
    return k == KVMPKind::Button || k == KVMPKind::Field || k == KVMPKind::List || k == KVMPKind::Slider;
}

const int kScrollStrip = 8;  // list: width of the scroll strip at the right edge

// A row cut off at the bottom does not count: 100 pixels with rows of 18 give 5. A box lower than
// one row still counts as 1.
int visible_rows(const KVMPElement& e) { return std::max(1, (int)(e.box.bottom - e.box.top) / e.row_height); }

}  // namespace

int KVMPPlayer::hit(POINT stage) const {
    if (!movie_) return -1;
    // Goes from last to first, so where elements overlap the later one gets the mouse.
    for (int i = (int)movie_->elements.size() - 1; i >= 0; --i) {
        const KVMPElement& e = movie_->elements[i];
        if (interactive(e.kind) && visible(e) && inside(e.box, stage)) return i;
    }
    return -1;
}

bool KVMPPlayer::over_field(POINT stage) const {
    int i = hit(stage);
    return i >= 0 && movie_->elements[i].kind == KVMPKind::Field;
}

bool KVMPPlayer::mouse(UINT msg, POINT stage, WPARAM keys) {
    if (!movie_) return false;
    switch (msg) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: return mouse_down(hit(stage), stage, keys);
        case WM_LBUTTONUP: return mouse_up(stage);
        case WM_MOUSEMOVE: return mouse_move(stage, keys);
        case WM_MOUSEWHEEL: return wheel(GET_WHEEL_DELTA_WPARAM(keys));
        default: return false;
    }
}

bool KVMPPlayer::mouse_down(int index, POINT stage, WPARAM keys) {
    // A press elsewhere, also on empty stage, takes the focus away, and with it a double-byte
    // character that is half typed.
    if (focus_ != index) {
        focus_ = -1;
        lead_byte_ = 0;
        changed();
    }
    if (index < 0) return false;
    // This share keeps the movie, and so `e`, alive should a call below replace `movie_`.
    std::shared_ptr<KVMPMovie> movie = movie_;
    const KVMPElement& e = movie->elements[index];
    captured_ = index;
    host_->movie_capture(true);
    switch (e.kind) {
        case KVMPKind::Button: states_[index].pressed = true; break;
        case KVMPKind::Field:
            focus_ = index;
            field_caret_at(index, stage, (keys & MK_SHIFT) != 0);
            break;
        case KVMPKind::List:
            focus_ = index;
            list_click(index, stage);
            break;
        case KVMPKind::Slider:
            states_[index].dragging = true;
            slide_to(index, stage);
            break;
        default: break;
    }
    changed();
    // Runs last, when capture and pressed state are already set.
    if (e.kind == KVMPKind::Button) run_rules(KVMPRule::Press, 0, e.id, Context());
    return true;
}

bool KVMPPlayer::mouse_up(POINT stage) {
    int index = captured_;
    if (index < 0) return false;
    // Cleared before the rules run, so that they find no press under way.
    captured_ = -1;
    host_->movie_capture(false);
    std::shared_ptr<KVMPMovie> movie = movie_;
    const KVMPElement& e = movie->elements[index];
    State& s = states_[index];
    if (e.kind == KVMPKind::Button && s.pressed) {
        s.pressed = false;
        changed();
        // A release outside the button's box cancels the click.
        if (inside(e.box, stage)) run_rules(KVMPRule::Click, 0, e.id, Context());
    } else if (e.kind == KVMPKind::Slider && s.dragging) {
        s.dragging = false;
        // The variable has followed the drag all along; the Change rule runs once, at its end.
        run_rules(KVMPRule::Change, 0, e.id, Context());
    }
    return true;
}

bool KVMPPlayer::mouse_move(POINT stage, WPARAM keys) {
    int over = hit(stage);
    if (over != hovered_) {
        if (hovered_ >= 0) states_[hovered_].hover = false;
        if (over >= 0) states_[over].hover = true;
        hovered_ = over;
        changed();
    }
    if (captured_ < 0) return over >= 0;
    const KVMPElement& e = movie_->elements[captured_];
    if (e.kind == KVMPKind::Slider) slide_to(captured_, stage);
    if (e.kind == KVMPKind::Field && (keys & MK_LBUTTON)) field_caret_at(captured_, stage, true);
    if (e.kind == KVMPKind::Button) {
        // While held, the button's look depends on its own box alone, even where `hit` finds
        // another element on top.
        bool in = inside(e.box, stage);
        if (states_[captured_].hover != in) {
            states_[captured_].hover = in;
            changed();
        }
    }
    return true;
}

bool KVMPPlayer::wheel(int delta) {
    int index = hovered_ >= 0 && movie_->elements[hovered_].kind == KVMPKind::List ? hovered_ : -1;
    if (index < 0) return false;
    State& s = states_[index];
    int rows = visible_rows(movie_->elements[index]);
    // One row per full notch, upward for a positive delta: from top 5, a delta of 240 gives 3.
    // When all rows fit, the inner bound is zero or negative and the outer one makes it 0.
    int top = std::max(0, std::min(s.top - delta / WHEEL_DELTA, (int)s.rows.size() - rows));
    if (top != s.top) {
        s.top = top;
        changed();
    }
    return true;
}

void KVMPPlayer::slide_to(int index, POINT stage) {
    const KVMPElement& e = movie_->elements[index];
    bool horizontal = e.box.right - e.box.left >= e.box.bottom - e.box.top;
    int length = horizontal ? e.box.right - e.box.left : e.box.bottom - e.box.top;
    // A vertical slider counts from its bottom edge, so moving up raises the value.
    int pos = horizontal ? stage.x - e.box.left : e.box.bottom - stage.y;
    pos = std::max(0, std::min(pos, length));
    // Position 50 of 200 on a range of 0 to 10 gives 2, the fraction being cut. The product is
    // taken in 64 bits so that a wide range does not overflow.
    int value = e.min + (int)((long long)pos * (e.max - e.min) / std::max(1, length));
    std::string text = std::to_string(value);
    // Moves that give the same value do not set the variable again.
    if (var(e.var) != text) set_var(e.var, text);
}

void KVMPPlayer::list_click(int index, POINT stage) {
    const KVMPElement& e = movie_->elements[index];
    State& s = states_[index];
    int rows = visible_rows(e);
    if ((int)s.rows.size() > rows && stage.x >= e.box.right - kScrollStrip) {
        // The scroll strip pages toward the click.
        int thumb_mid = e.box.top + (int)((long long)(s.top + rows / 2) * (e.box.bottom - e.box.top) / s.rows.size());
        // With 5 of 20 rows shown from row 5 in a box from 0 to 100, the thumb's middle is at 35;
        // a click at 60 lies below it and moves the top to 10.
        s.top += stage.y < thumb_mid ? -rows : rows;
        s.top = std::max(0, std::min(s.top, (int)s.rows.size() - rows));
        changed();
        return;
    }
    select_row(index, s.top + (stage.y - e.box.top) / e.row_height);
}

bool KVMPPlayer::list_key(int index, WPARAM vk) {
    State& s = states_[index];
    int rows = visible_rows(movie_->elements[index]);
    int row = s.selected;
    if (vk == VK_UP) row = std::max(0, row - 1);
    else if (vk == VK_DOWN) row = std::min((int)s.rows.size() - 1, row + 1);
    else return false;
    if (row < s.top) s.top = row;
    // Scrolls just enough to show the row: with 5 rows from top 0, row 5 makes the top 1.
    if (row >= s.top + rows) s.top = row - rows + 1;
    // At either end the row stays the same: the key is used, but nothing is selected anew.
    if (row != s.selected) select_row(index, row);
    return true;
}

bool KVMPPlayer::key(UINT msg, WPARAM wparam, LPARAM lparam) {
    // Without a focused element keys stay unused and are left to the caller.
    if (!movie_ || focus_ < 0) return false;
    const KVMPElement& e = movie_->elements[focus_];
    if (e.kind == KVMPKind::Field) return field_key(focus_, msg, wparam);
    if (e.kind == KVMPKind::List && msg == WM_KEYDOWN) return list_key(focus_, wparam);
    return false;
}
