// Text fields: caret, selection, typing under the filter and length limit, clipboard.
#include <algorithm>

#include "kvmp_player.h"

namespace {

// Edits the text of a field in place, with the movie variable as the one store of the text and
// `states_` holding caret, anchor and scroll offset. The selection lies between anchor and caret,
// in either order, and is empty when they are equal. Typing, pasting, cutting and deleting all go
// through `field_insert`, which replaces the selection, writes the variable and then scrolls.
// Positions are byte offsets that step over double-byte characters as a whole.
const int kPad = 3;  // inner space between a field's border and its text

bool ctrl_down() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }
bool shift_down() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

void clipboard_put(const std::string& text) {
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (mem) {
        char* p = static_cast<char*>(GlobalLock(mem));
        memcpy(p, text.c_str(), text.size() + 1);
        GlobalUnlock(mem);
        // Once SetClipboardData succeeds the system owns the block; it is freed here just when the
        // call fails.
        if (!SetClipboardData(CF_TEXT, mem)) GlobalFree(mem);
    }
    CloseClipboard();
}

std::string clipboard_get() {
    std::string out;
    if (!OpenClipboard(nullptr)) return out;
    HANDLE mem = GetClipboardData(CF_TEXT);
    const char* p = mem ? static_cast<const char*>(GlobalLock(mem)) : nullptr;
    if (p) {
        // The text ends at the first NUL and must be copied before the block is unlocked.
        out = p;
        GlobalUnlock(mem);
    }
    CloseClipboard();
    return out;
}

// Caret steps over whole characters of a double-byte ANSI code page.
int next_char(const std::string& s, int pos) {
    int n = (int)s.size();
    if (pos >= n) return n;
    // A lead byte at the very end counts as one byte, so the result never passes the end.
    return pos + (IsDBCSLeadByte((BYTE)s[pos]) && pos + 1 < n ? 2 : 1);
}

// Walks from the start, because a trail byte can have the value of a lead byte and looking back
// one byte would not tell them apart. With a one-byte and then a two-byte character the stops are
// 0, 1 and 3, so the step back from 3 gives 1.
int prev_char(const std::string& s, int pos) {
    int p = 0, last = 0;
    while (p < pos) {
        last = p;
        p = next_char(s, p);
    }
    return last;
}

}  // namespace

std::string KVMPPlayer::field_selection(int index) const {
    const State& s = states_[index];
    std::string text = var(movie_->elements[index].var);
    // The variable may have become shorter since the caret was set, so both ends are cut to its
    // length.
    size_t a = std::min<size_t>(std::min(s.caret, s.anchor), text.size());
    size_t b = std::min<size_t>(std::max(s.caret, s.anchor), text.size());
    return text.substr(a, b - a);
}

// Replaces the selection by the allowed characters of `text`, as many as the limit leaves room for.
void KVMPPlayer::field_insert(int index, const std::string& text) {
    const KVMPElement& e = movie_->elements[index];
    State& s = states_[index];
    std::string value = var(e.var);
    size_t a = std::min<size_t>(std::min(s.caret, s.anchor), value.size());
    size_t b = std::min<size_t>(std::max(s.caret, s.anchor), value.size());
    value.erase(a, b - a);
    std::string add;
    for (char c : text) {
        // Control characters are dropped, so pasted line breaks vanish and the lines run together.
        if ((unsigned char)c < 32 || c == 127) continue;
        if (!e.filter.empty() && e.filter.find(c) == std::string::npos) continue;
        add += c;
    }
    // The limit counts bytes. With a limit of 5 and 4 bytes left after the erase there is room for
    // 1: of "x" and a double-byte character just "x" goes in. A value already over the limit takes
    // nothing.
    if (e.max_length > 0) {
        // Cut at the limit, never inside a double-byte character.
        int room = std::max(0, e.max_length - (int)value.size()), cut = 0;
        while (cut < (int)add.size() && next_char(add, cut) <= room) cut = next_char(add, cut);
        add.resize(cut);
    }
    value.insert(a, add);
    s.caret = s.anchor = (int)(a + add.size());
    // The variable must be set before `field_scroll`, which reads it again and would cut the caret
    // to the old, shorter length.
    set_var(e.var, value);
    field_scroll(index);
}

// One star per byte keeps the offsets of the real text valid in the shown one.
std::string KVMPPlayer::field_shown(const KVMPElement& e, const std::string& text) const {
    return e.mask ? std::string(text.size(), '*') : text;
}

int KVMPPlayer::text_width(const KVMPElement& e, const std::string& text, size_t count) const {
    if (count == 0 || !measure_dc_) return 0;
    HGDIOBJ old = SelectObject(measure_dc_, movie_->font_of(e).handle.get());
    SIZE size = {0, 0};
    std::string shown = field_shown(e, text);
    GetTextExtentPoint32A(measure_dc_, shown.c_str(), (int)std::min(count, shown.size()), &size);
    // The old font goes back in, since a font still selected into a DC cannot be deleted.
    SelectObject(measure_dc_, old);
    return size.cx;
}

// Keeps the caret inside the field's visible text.
void KVMPPlayer::field_scroll(int index) {
    const KVMPElement& e = movie_->elements[index];
    State& s = states_[index];
    std::string value = var(e.var);
    s.caret = std::min(s.caret, (int)value.size());
    s.anchor = std::min(s.anchor, (int)value.size());
    int x = text_width(e, value, s.caret);
    int inner = std::max(1, (int)(e.box.right - e.box.left) - 2 * kPad);
    // Scrolls just as far as needed. With 100 pixels inside and the caret at 130 the scroll
    // becomes 30; when the caret then moves to 10, the next line makes it 10.
    if (x - s.scroll > inner) s.scroll = x - inner;
    if (x < s.scroll) s.scroll = x;
}

void KVMPPlayer::field_caret_at(int index, POINT stage, bool extend) {
    const KVMPElement& e = movie_->elements[index];
    State& s = states_[index];
    std::string value = var(e.var);
    int x = stage.x - e.box.left - kPad + s.scroll;
    int pos = 0;
    while (pos < (int)value.size()) {
        int next = next_char(value, pos);
        int left = text_width(e, value, pos), right = text_width(e, value, next);
        // The nearer edge of a character wins: for one from 10 to 20, a click at 14 puts the caret
        // before it and one at 15 after it.
        if (x < (left + right) / 2) break;
        pos = next;
    }
    s.caret = pos;
    // When extending, the anchor stays and the selection runs from it to the new caret.
    if (!extend) s.anchor = pos;
    field_scroll(index);
    changed();
}

bool KVMPPlayer::field_key(int index, UINT msg, WPARAM wparam) {
    const KVMPElement& e = movie_->elements[index];
    State& s = states_[index];
    std::string value = var(e.var);
    int len = (int)value.size();
    if (msg == WM_CHAR) {
        if (wparam == '\r') {
            run_rules(KVMPRule::Enter, 0, e.id, Context());
        } else if (wparam == '\b') {
            // Without a selection the character before the caret is selected first, and the empty
            // insert then erases it. At position 0 nothing is selected and nothing goes.
            if (s.caret == s.anchor && s.caret > 0) s.anchor = prev_char(value, s.caret);
            field_insert(index, std::string());
        } else if (lead_byte_) {
            // The second byte of a double-byte character: the two go in together.
            std::string both = {(char)lead_byte_, (char)wparam};
            lead_byte_ = 0;
            field_insert(index, both);
        } else if (wparam < 256 && IsDBCSLeadByte((BYTE)wparam)) {
            // The first byte waits for the next WM_CHAR; a change of focus by mouse drops it.
            lead_byte_ = (BYTE)wparam;
        } else if (wparam >= 32 && wparam < 256) {
            field_insert(index, std::string(1, (char)wparam));
        }
        return true;  // control characters of Ctrl combinations are swallowed too
    }
    // Key releases count as used; other messages go back to the caller.
    if (msg != WM_KEYDOWN) return msg == WM_KEYUP;
    if (ctrl_down()) {
        switch (wparam) {
            case 'A': s.anchor = 0; s.caret = len; break;
            // A masked field's text never leaves it.
            case 'C':
                if (!e.mask) clipboard_put(field_selection(index));
                return true;
            case 'X':
                if (e.mask) return true;
                clipboard_put(field_selection(index));
                field_insert(index, std::string());
                break;
            case 'V': field_insert(index, clipboard_get()); break;
            default: return false;
        }
        changed();
        return true;
    }
    int caret = s.caret;
    switch (wparam) {
        case VK_LEFT: caret = prev_char(value, caret); break;
        case VK_RIGHT: caret = next_char(value, caret); break;
        case VK_HOME: caret = 0; break;
        case VK_END: caret = len; break;
        case VK_DELETE:
            if (s.caret == s.anchor && s.caret < len) s.anchor = next_char(value, s.caret);
            field_insert(index, std::string());
            return true;
        default: return false;
    }
    s.caret = caret;
    // Shift leaves the anchor where it is, so the selection grows or shrinks with the caret.
    if (!shift_down()) s.anchor = caret;
    field_scroll(index);
    changed();
    return true;
}
