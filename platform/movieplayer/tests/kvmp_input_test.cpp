// Typing and clicking through OnWindowMessage, and the texts the movie sends.
#include "kvmp_fixture.h"

namespace {

// The tests click at fixed points taken from these rectangles: (20,20) is the number field,
// (20,50) the name field, (200,20) the call button and (20,250) the hang button. Moving an element
// here means changing those points. No rule sets incall before code 2177 arrives, so the hang
// button starts hidden.
const char kForm[] =
    "stage width=240 height=420\n"
    "field id=num x=10 y=10 w=150 h=24 var=number number=yes max=8\n"
    "field id=name x=10 y=40 w=150 h=24 var=name\n"
    "button id=call x=170 y=10 w=60 h=24 text=\"Call\" fill=#00FF00 hover=#00C000 pressed=#008000\n"
    "list id=calls x=10 y=80 w=220 h=100 rowheight=20 row=\"$(name)\" select=sel\n"
    "slider id=vol x=10 y=200 w=100 h=20 var=volume min=0 max=100\n"
    "button id=hang x=10 y=240 w=100 h=30 visible=incall\n"
    "on click=call\n  send text=\"128,dial,,$(number)\"\nend\n"
    "on enter=name\n  send text=\"1,$(name)\"\nend\n"
    "on select=calls\n  send text=\"2,$(sel.index),$(sel.number),$(number)\"\nend\n"
    "on change=vol\n  send text=\"390,0,$(volume)\"\nend\n"
    "on click=hang\n  send text=\"131,$(callid)\"\nend\n"
    "on code=2113\n  rows list=calls item=call\nend\n"
    "on code=2177\n  set var=callid value=\"$(1)\"\n  set var=incall value=\"1\"\n"
    "  set var=who value=\"$(xml:@name)\"\nend\n";

// The field before the XML is an ordinary parameter. Each call element becomes a row, and its
// attributes are read as sel.name and sel.number once it is selected.
const char kCalls[] =
    "2113,calls.history,<?xml version=\"1.0\"?><l><call name=\"Ann\" number=\"11\"/>"
    "<call name=\"Bob\" number=\"22\"/><call name=\"Cy\" number=\"33\"/></l>";

// Holds modifier keys down in this thread's key state while it lives.
class Keys {
public:
    // Saves the whole table first, so that the destructor puts back the state from before,
    // whatever was held then. SetKeyboardState changes what GetKeyState returns on this thread,
    // but not GetAsyncKeyState.
    explicit Keys(std::initializer_list<int> vks) {
        GetKeyboardState(saved_);
        BYTE now[256];
        memcpy(now, saved_, sizeof now);
        // The high bit marks a key as down; the low bit would be the toggle state.
        for (int vk : vks) now[vk] = 0x80;
        SetKeyboardState(now);
    }
    ~Keys() { SetKeyboardState(saved_); }

private:
    BYTE saved_[256];
};

class InputTest : public MovieTest {
protected:
    void SetUp() override {
        // Must come first: it makes the host that play() loads the form into.
        MovieTest::SetUp();
        play(kForm);
    }
    // Give the letter as a capital, since the virtual-key codes of letters equal the ASCII
    // capitals; a small 'a' would be the code of a numpad key. The key counts as held only until
    // this returns.
    void ctrl(char letter) {
        Keys k({VK_CONTROL});
        host->key(letter);
    }
};

}  // namespace

TEST_F(InputTest, NumberFieldTakesAllowedCharactersUpToItsLimit) {
    host->click(20, 20);
    host->type("12a3*#456789");
    // The letter is filtered out and does not count towards max=8, so the eighth character is the
    // 6, and 789 is dropped.
    EXPECT_EQ(host->var("number"), "123*#456");
    host->click(200, 20);
    EXPECT_EQ(host->sink.sent(), std::vector<std::string>{"128,dial,,123*#456"});
}

TEST_F(InputTest, CaretKeysBackspaceAndDelete) {
    host->click(20, 20);
    host->type("1234");
    host->key(VK_LEFT);
    host->key(VK_LEFT);
    // The caret stands between 2 and 3 after two steps left. Backspace takes the 2 and leaves it
    // after the 1, so Delete below takes the 3.
    host->type("\b");
    EXPECT_EQ(host->var("number"), "134");
    host->key(VK_DELETE);
    EXPECT_EQ(host->var("number"), "14");
    host->key(VK_HOME);
    host->type("9");
    host->key(VK_END);
    host->type("0");
    EXPECT_EQ(host->var("number"), "9140");
}

TEST_F(InputTest, ClipboardCutCopyPasteUnderTheLimit) {
    host->click(20, 20);
    host->type("123");
    ctrl('A');
    ctrl('X');
    EXPECT_EQ(host->var("number"), "");
    ctrl('V');
    EXPECT_EQ(host->var("number"), "123");
    // Two pastes make six characters. The third has room for two more, so the text is cut at the
    // limit and not refused as a whole.
    ctrl('V');
    ctrl('V');
    EXPECT_EQ(host->var("number"), "12312312");
    ctrl('A');
    ctrl('C');
    // Moves the focus to the name field, which has no max, and the text arrives there through the
    // clipboard.
    host->click(20, 50);
    ctrl('V');
    EXPECT_EQ(host->var("name"), "12312312");
}

TEST_F(InputTest, ShiftSelectsAndTypingReplacesTheSelection) {
    host->click(20, 50);
    host->type("abc");
    {
        // The block ends the held Shift before "X" is typed. The two steps left from the end have
        // selected "bc", which the letter replaces.
        Keys k({VK_SHIFT});
        host->key(VK_LEFT);
        host->key(VK_LEFT);
    }
    host->type("X");
    EXPECT_EQ(host->var("name"), "aX");
    // Return runs the enter rule and is not put into the text.
    host->type("\r");
    EXPECT_EQ(host->sink.sent(), std::vector<std::string>{"1,aX"});
}

TEST_F(InputTest, KeysWithoutFocusAreNotTaken) {
    host->click(20, 20);
    host->click(5, 400);  // the bare stage takes the focus away
    // S_FALSE tells the container that the control did not use the message.
    EXPECT_EQ(host->message(WM_CHAR, '5', 1), S_FALSE);
    EXPECT_EQ(host->var("number"), "");
    EXPECT_EQ(host->message(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 400)), S_FALSE);
}

TEST_F(InputTest, ButtonReleasedOutsideDoesNotClick) {
    host->message(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 20));
    EXPECT_TRUE(host->site.captured);
    // The capture keeps the mouse with the button while it is outside. The release then ends the
    // capture without a click, because the point is no longer over the button.
    host->message(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 300));
    host->message(WM_LBUTTONUP, 0, MAKELPARAM(100, 300));
    EXPECT_FALSE(host->site.captured);
    EXPECT_TRUE(host->sink.sent().empty());
}

TEST_F(InputTest, ListRowsFromReceivedXmlAndSelection) {
    host->send(kCalls);
    // The list starts at y=80 and rows are 20 high, so this is five pixels into the second row,
    // index 1. The empty last field of the text is $(number), as nothing has been typed.
    host->click(20, 80 + 20 + 5);
    EXPECT_EQ(host->sink.sent(), std::vector<std::string>{"2,1,22,"});
    EXPECT_EQ(host->var("sel.name"), "Bob");
    host->key(VK_DOWN);
    EXPECT_EQ(host->var("sel.name"), "Cy");
    host->key(VK_UP);
    host->key(VK_UP);
    EXPECT_EQ(host->var("sel.index"), "0");
    // New rows drop the selection.
    host->send(kCalls);
    // Forgets what the earlier selections sent, so that the check below sees only the last click.
    host->sink.events.clear();
    host->click(20, 80 + 60 + 5);  // below the last row
    EXPECT_TRUE(host->sink.sent().empty());
}

TEST_F(InputTest, SliderFollowsTheMouseAndSendsOnRelease) {
    // The slider starts at x=10 and its 100 pixels cover 0 to 100, so each pixel is one unit and
    // this point gives 25.
    host->message(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10 + 25, 210));
    EXPECT_EQ(host->var("volume"), "25");
    host->message(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(10 + 50, 210));
    // Far past the right end, the value stays at the maximum. Nothing is sent while dragging; the
    // release sends one text for the whole drag.
    host->message(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 210));
    EXPECT_EQ(host->var("volume"), "100");
    EXPECT_TRUE(host->sink.sent().empty());
    host->message(WM_LBUTTONUP, 0, MAKELPARAM(500, 210));
    EXPECT_EQ(host->sink.sent(), std::vector<std::string>{"390,0,100"});
}

TEST_F(InputTest, RuleTakesParametersAndXmlAndShowsAHiddenButton) {
    // While incall is unset, the button is not only undrawn but takes no click either.
    host->click(20, 250);
    EXPECT_TRUE(host->sink.sent().empty());
    // $(1) is "calls.active.7", and xml:@name reads the attribute of the root element. Setting
    // incall in the same rule is what shows the button.
    host->send("2177,calls.active.7,5,<?xml version=\"1.0\"?><call name=\"Zed\"/>");
    EXPECT_EQ(host->var("who"), "Zed");
    host->click(20, 250);
    EXPECT_EQ(host->sink.sent(), std::vector<std::string>{"131,calls.active.7"});
}

TEST_F(InputTest, TextsForOtherCodesRunNoRule) {
    host->send("2176,x");
    host->send("not a message");
    EXPECT_EQ(host->var("callid"), "");
}

TEST_F(InputTest, MouseIsMappedThroughTheScale) {
    IOleInPlaceObjectWindowless* w = nullptr;
    host->control()->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&w));
    RECT pos = {0, 0, 480, 840};  // ShowAll doubles the stage
    // The stage is 240 x 420, so window point (40,40) has to reach the field as stage point
    // (20,20).
    w->SetObjectRects(&pos, &pos);
    w->Release();
    host->click(2 * 20, 2 * 20);
    host->type("7");
    host->click(2 * 200, 2 * 20);
    EXPECT_EQ(host->sink.sent(), std::vector<std::string>{"128,dial,,7"});
}

TEST_F(InputTest, DraggingSelectsTextForTheClipboard) {
    host->click(20, 50);
    host->type("abcdef");
    host->message(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 50));  // before the first character
    host->message(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(155, 50));   // past the last
    host->message(WM_LBUTTONUP, 0, MAKELPARAM(155, 50));
    ctrl('C');
    host->click(20, 20);
    {
        Keys k({VK_CONTROL});
        host->key('V');
    }
    // Still empty although Ctrl+V was taken: a paste goes through the same filter as typing.
    EXPECT_EQ(host->var("number"), "");  // letters do not pass the number filter
    host->click(20, 50);
    // The click puts the caret somewhere inside the text; End makes sure the paste is appended.
    host->key(VK_END);
    ctrl('V');
    EXPECT_EQ(host->var("name"), "abcdefabcdef");
}

TEST_F(InputTest, TranslateAcceleratorTakesKeysOnlyForAFocusedField) {
    IOleInPlaceActiveObject* active = nullptr;
    ASSERT_EQ(host->control()->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&active)), S_OK);
    MSG m = {};
    m.message = WM_CHAR;
    m.wParam = '4';
    // With no field focused the key is left to the container.
    EXPECT_EQ(active->TranslateAccelerator(&m), S_FALSE);
    host->click(20, 20);
    // The same message is now used up, and the digit goes into the field without a window
    // procedure having seen it.
    EXPECT_EQ(active->TranslateAccelerator(&m), S_OK);
    EXPECT_EQ(host->var("number"), "4");
    m.message = WM_KEYDOWN;
    m.wParam = VK_F5;  // a key the field has no use for
    EXPECT_EQ(active->TranslateAccelerator(&m), S_FALSE);
    active->Release();
}
