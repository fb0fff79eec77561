// GDI drawing of a movie into a device context: the stage is mapped onto the
// view's rectangle and every element draws in stage coordinates.
#include <algorithm>
#include <cstdlib>

#include "kvmp_player.h"

namespace {

// Paints one frame of a movie. The draw method maps stage units onto the view's device rectangle,
// paints the background on request and hands the visible elements in list order to draw_element,
// so later ones cover earlier ones. That method branches on the element's kind, and the branches
// share two helpers, shape for areas and draw_text for text. Both leave their brush, pen, font or
// colours set in the DC, and the SaveDC and RestoreDC pair in draw undoes that at the end. An
// element's definition in movie_ and its changing state in states_ share one index.
const int kPad = 3;
// Fallbacks for elements that set no selfill, selcolor or thumb colour of their own.
const COLORREF kSelFill = RGB(0x33, 0x66, 0xCC);
const COLORREF kSelText = RGB(255, 255, 255);
const COLORREF kThumb = RGB(0x80, 0x80, 0x80);

// Fills and outlines a shape with the DC brush and pen; unset colours leave that part out.
void shape(HDC dc, const RECT& r, const KVMPColor& fill, const KVMPColor& border, int radius, bool ellipse) {
    if (!fill.set && !border.set) return;
    // FillRect needs nothing selected and leaves out the right and bottom edge, so a plain filled
    // box covers exactly r.
    if (fill.set && !border.set && !ellipse && radius == 0) {
        SetDCBrushColor(dc, fill.value);
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        return;
    }
    SelectObject(dc, GetStockObject(fill.set ? DC_BRUSH : NULL_BRUSH));
    SelectObject(dc, GetStockObject(border.set ? DC_PEN : NULL_PEN));
    if (fill.set) SetDCBrushColor(dc, fill.value);
    if (border.set) SetDCPenColor(dc, border.value);
    // Without a pen GDI leaves the right and bottom edge unfilled.
    int grow = border.set ? 0 : 1;
    // With r from 0 to 10 and no pen, 11 is passed and pixels 0 to 9 are filled. RoundRect takes
    // the full width and height of the corner ellipse, hence twice the radius.
    if (ellipse) Ellipse(dc, r.left, r.top, r.right + grow, r.bottom + grow);
    else if (radius > 0) RoundRect(dc, r.left, r.top, r.right + grow, r.bottom + grow, radius * 2, radius * 2);
    else Rectangle(dc, r.left, r.top, r.right + grow, r.bottom + grow);
}

void fill_rect(HDC dc, const RECT& r, COLORREF c) { shape(dc, r, {true, c}, {}, 0, false); }

}  // namespace

void KVMPPlayer::draw(HDC dc, const KVMPView& v, bool paint_background, COLORREF background) {
    if (!movie_) return;
    int saved = SaveDC(dc);
    // The bounds are device units, so this clip has to be set before the mapping below changes
    // what coordinates mean.
    IntersectClipRect(dc, v.bounds.left, v.bounds.top, v.bounds.right, v.bounds.bottom);
    // At 1:1 a moved origin is enough; GDI's scaled mapping costs more per call.
    if (v.vw != v.stage_w || v.vh != v.stage_h) {
        // This mode allows different scales in x and y: a stage of 100 x 50 in a view of 200 x 200
        // makes one stage unit 2 pixels wide and 4 high.
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, v.stage_w, v.stage_h, nullptr);
        SetViewportExtEx(dc, v.vw, v.vh, nullptr);
    }
    SetViewportOrgEx(dc, v.ox, v.oy, nullptr);
    // From here on coordinates are stage units; this cuts off the parts of elements that reach
    // beyond the stage.
    IntersectClipRect(dc, 0, 0, v.stage_w, v.stage_h);
    if (paint_background) fill_rect(dc, {0, 0, v.stage_w, v.stage_h}, background);
    SetBkMode(dc, TRANSPARENT);
    // Cleared before the elements draw, so that the value given to the ticker below speaks for
    // this frame alone.
    clock_shown_ = false;
    for (size_t i = 0; i < movie_->elements.size(); ++i)
        if (visible(movie_->elements[i])) draw_element(dc, i);
    RestoreDC(dc, saved);
    // A running time on the screen is drawn again every second.
    ticker_.run(clock_shown_);
}

// Draws text in the element's font, either wrapped from the top of r or as one line centred
// vertically. With plain set, wrapping and alignment are ignored and the line starts exactly at
// r.left, which draw_field needs to line it up with its selection and caret.
void KVMPPlayer::draw_text(HDC dc, const KVMPElement& e, const RECT& r, const std::string& text, COLORREF color,
                           bool plain) const {
    if (text.empty()) return;
    const KVMPFont& font = movie_->font_of(e);
    SelectObject(dc, font.handle.get());
    SetTextColor(dc, color);
    if (e.wrap && !plain) {
        RECT box = r;
        DrawTextA(dc, text.c_str(), (int)text.size(), &box, DT_NOPREFIX | DT_WORDBREAK |
                  (e.align == KVMPAlign::Center ? DT_CENTER : e.align == KVMPAlign::Right ? DT_RIGHT : DT_LEFT));
        return;
    }
    // One line: ExtTextOut is much cheaper than DrawText, and this is most of a frame.
    int x = r.left, y = r.top + (r.bottom - r.top - font.height) / 2;
    // Left-aligned text needs no measuring. Text 40 wide in a box from 0 to 100 starts at 30 when
    // centred and at 60 when aligned right.
    if (!plain && e.align != KVMPAlign::Left) {
        SIZE size = {0, 0};
        GetTextExtentPoint32A(dc, text.c_str(), (int)text.size(), &size);
        x = e.align == KVMPAlign::Center ? (r.left + r.right - size.cx) / 2 : r.right - size.cx;
    }
    ExtTextOutA(dc, x, y, ETO_CLIPPED, &r, text.c_str(), (UINT)text.size(), nullptr);
}

void KVMPPlayer::draw_element(HDC dc, size_t index) {
    const KVMPElement& e = movie_->elements[index];
    const State& s = states_[index];
    switch (e.kind) {
        case KVMPKind::Rect: shape(dc, e.box, e.fill, e.border, e.radius, false); break;
        case KVMPKind::Ellipse: shape(dc, e.box, e.fill, e.border, 0, true); break;
        case KVMPKind::Label:
            shape(dc, e.box, e.fill, e.border, 0, false);
            draw_text(dc, e, e.box, expand(e.text), e.color.value);
            break;
        case KVMPKind::Button: {
            // The pressed fill needs the pointer still over the button. A button held down with
            // the pointer moved off it falls back to the hover fill, as does a pressed one without
            // a pressed colour; with no hover colour either, the normal fill stays.
            const KVMPColor& fill = s.pressed && s.hover && e.pressed.set ? e.pressed
                                    : (s.hover || s.pressed) && e.hover.set ? e.hover
                                                                            : e.fill;
            shape(dc, e.box, fill, e.border, e.radius, false);
            draw_text(dc, e, e.box, expand(e.text), e.color.value);
            break;
        }
        case KVMPKind::Field: draw_field(dc, index); break;
        case KVMPKind::List: draw_list(dc, index); break;
        case KVMPKind::Slider: draw_slider(dc, index); break;
        case KVMPKind::Meter: draw_meter(dc, index); break;
        case KVMPKind::Image: {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, e.image.get());
            StretchBlt(dc, e.box.left, e.box.top, e.box.right - e.box.left, e.box.bottom - e.box.top, mem, 0, 0,
                       e.image_size.cx, e.image_size.cy, SRCCOPY);
            // The image has to leave the memory DC before that is deleted, since a bitmap can be
            // selected into only one DC at a time and is used again in the next frame.
            SelectObject(mem, old);
            DeleteDC(mem);
            break;
        }
    }
}

void KVMPPlayer::draw_field(HDC dc, size_t index) {
    const KVMPElement& e = movie_->elements[index];
    const State& s = states_[index];
    shape(dc, e.box, e.fill, e.border, 0, false);
    std::string value = var(e.var);
    RECT inner = {e.box.left + kPad, e.box.top, e.box.right - kPad, e.box.bottom};
    int saved = SaveDC(dc);
    IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
    // The text's start, moved left by the scroll offset: a box at 10 with a scroll of 20 gives 13
    // - 20 = -7, and the clip hides what lies before 13.
    int x0 = inner.left - s.scroll;
    bool focused = focus_ == (int)index;
    // The selection runs between caret and anchor in either order: caret 5 and anchor 2 give a = 2
    // and b = 5. Both are cut to the value's length, so a position beyond the end of a shorter
    // value still indexes validly.
    int a = std::min<int>(std::min(s.caret, s.anchor), value.size());
    int b = std::min<int>(std::max(s.caret, s.anchor), value.size());
    if (focused && a < b) {
        RECT sel = {x0 + text_width(e, value, a), e.box.top + 2, x0 + text_width(e, value, b), e.box.bottom - 2};
        fill_rect(dc, sel, e.selfill.set ? e.selfill.value : kSelFill);
    }
    // Wide enough that the text's own rectangle does not cut it; the clip on inner does that.
    RECT text = {x0, e.box.top, x0 + 100000, e.box.bottom};
    std::string shown = field_shown(e, value);
    draw_text(dc, e, text, shown, e.color.value, true);
    if (focused && a < b) {
        // The selected part again, in the selection's text colour.
        RECT sel = {x0 + text_width(e, value, a), e.box.top, x0 + text_width(e, value, b), e.box.bottom};
        // Narrows the clip to the selection, so the whole text can be drawn again at the same
        // origin and its letters fall exactly on the first pass.
        IntersectClipRect(dc, sel.left, sel.top, sel.right, sel.bottom);
        draw_text(dc, e, text, shown, kSelText, true);
    }
    RestoreDC(dc, saved);
    // The caret comes after RestoreDC because the clip may still be narrowed to the selection, and
    // because a caret at the very end of the visible text can fall on the padding.
    if (focused) {
        int cx = x0 + text_width(e, value, std::min<int>(s.caret, value.size()));
        RECT caret = {cx, e.box.top + 3, cx + 1, e.box.bottom - 3};
        fill_rect(dc, caret, e.color.value);
    }
}

void KVMPPlayer::draw_list(HDC dc, size_t index) {
    const KVMPElement& e = movie_->elements[index];
    const State& s = states_[index];
    shape(dc, e.box, e.fill, e.border, 0, false);
    int saved = SaveDC(dc);
    IntersectClipRect(dc, e.box.left, e.box.top, e.box.right, e.box.bottom);
    // Counts the rows that fit completely: a height of 100 with rows of 30 gives 3. A box lower
    // than one row still counts one.
    int rows = std::max(1, (int)(e.box.bottom - e.box.top) / e.row_height);
    bool scrolls = (int)s.rows.size() > rows;
    Context ctx;
    // One row more than fits is drawn, so that a partly visible last row shows; the clip cuts it
    // at the box.
    for (int i = 0; i < rows + 1 && s.top + i < (int)s.rows.size(); ++i) {
        int row = s.top + i;
        // A scrolling list keeps 8 pixels free on the right for the thumb, which takes 4 of them.
        RECT r = {e.box.left, e.box.top + i * e.row_height, e.box.right - (scrolls ? 8 : 0),
                  e.box.top + (i + 1) * e.row_height};
        bool sel = row == s.selected;
        if (sel) fill_rect(dc, r, e.selfill.set ? e.selfill.value : kSelFill);
        // Makes the fields of this row available to the expansion of e.text, one text shared by
        // all rows.
        ctx.row = &s.rows[row];
        RECT text = {r.left + kPad, r.top, r.right - kPad, r.bottom};
        draw_text(dc, e, text, expand(e.text, ctx), sel ? (e.selcolor.set ? e.selcolor.value : kSelText) : e.color.value);
    }
    if (scrolls) {
        int h = e.box.bottom - e.box.top;
        int n = (int)s.rows.size();
        // The thumb covers the same share of the height as the visible rows do of all rows: height
        // 100, 10 rows, 3 visible and top 4 give 40 to 70. The divisor n is above zero because
        // scrolls requires more rows than fit.
        RECT thumb = {e.box.right - 6, e.box.top + (int)((long long)s.top * h / n), e.box.right - 2,
                      e.box.top + (int)((long long)(s.top + rows) * h / n)};
        fill_rect(dc, thumb, e.thumb.set ? e.thumb.value : kThumb);
    }
    RestoreDC(dc, saved);
}

namespace {

// A square element counts as horizontal.
bool horizontal(const KVMPElement& e) { return e.box.right - e.box.left >= e.box.bottom - e.box.top; }

// Where the value lies on the element's length, in pixels from its start (left or bottom).
int range_pos(const KVMPElement& e, const std::string& text) {
    // Text that is no number reads as 0 and is then clamped like any other value.
    int value = std::max(e.min, std::min(e.max, atoi(text.c_str())));
    int length = horizontal(e) ? e.box.right - e.box.left : e.box.bottom - e.box.top;
    // With min 0, max 200 and length 100 a value of 50 gives 25. The product is taken in 64 bits
    // against overflow, and e.max must differ from e.min.
    return (int)((long long)(value - e.min) * length / (e.max - e.min));
}

}  // namespace

void KVMPPlayer::draw_meter(HDC dc, size_t index) {
    const KVMPElement& e = movie_->elements[index];
    shape(dc, e.box, e.fill, e.border, 0, false);
    int pos = range_pos(e, var(e.var));
    RECT bar = e.box;
    // A horizontal bar grows from the left, a vertical one from the bottom: with bottom 110 and
    // pos 25 its top is 85.
    if (horizontal(e)) bar.right = e.box.left + pos;
    else bar.top = e.box.bottom - pos;
    if (pos > 0) fill_rect(dc, bar, e.color.value);
}

void KVMPPlayer::draw_slider(HDC dc, size_t index) {
    const KVMPElement& e = movie_->elements[index];
    int pos = range_pos(e, var(e.var));
    RECT track, thumb;
    if (horizontal(e)) {
        int mid = (e.box.top + e.box.bottom) / 2;
        track = {e.box.left, mid - 2, e.box.right, mid + 2};
        // The thumb is 8 wide and centred on the value, so at either end of the range half of it
        // reaches past the box.
        thumb = {e.box.left + pos - 4, e.box.top, e.box.left + pos + 4, e.box.bottom};
    } else {
        int mid = (e.box.left + e.box.right) / 2;
        track = {mid - 2, e.box.top, mid + 2, e.box.bottom};
        thumb = {e.box.left, e.box.bottom - pos - 4, e.box.right, e.box.bottom - pos + 4};
    }
    shape(dc, track, e.fill, e.border, 0, false);
    fill_rect(dc, thumb, e.thumb.set ? e.thumb.value : kThumb);
}
