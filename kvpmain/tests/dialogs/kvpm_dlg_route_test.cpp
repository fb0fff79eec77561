// Where the controller serves what reaches it from hook clients and dialogs:
// dialog requests at the main dialog's tick on the engine thread, request 7 of a
// dialog at once and none of a hook client's, broadcasts through each dialog's
// code filter, messages from dialog to dialog, and the refresh of the settings
// applied once at the tick however many changes came before it.
#include <gtest/gtest.h>

#include "kvpm_dlg_rig.h"
#include "kvpmlib.h"
#include "kvwin_failshot.h"

KVWIN_SCREENSHOT_FAILURES();

using namespace kvpmdlg;

namespace {

struct RouteCase {
    const char* name;
    bool from_dialog;     // sent by a dialog's movie, else by the hook client
    const char* request;  // {main}: the main dialog's oid
    const char* served;   // the engine call it leads to ({main_id}, {self_id}), NULL for none
    const char* never;    // an engine call that it must not lead to, NULL for none
    const char* closes;   // the title of a dialog that it makes, closed afterwards
};

class Routing : public PhoneSuite<100> {
protected:
    static void check_route(const RouteCase& c);
    // The text with {main} and {main_id} replaced.
    static std::string filled(std::string text, int self_id = 0) {
        const struct {
            const char* name;
            std::string value;
        } names[] = {{"{main}", phone->main_oid()},
                     {"{main_id}", std::to_string(phone->main_id())},
                     {"{self_id}", std::to_string(self_id)}};
        for (const auto& n : names)
            for (size_t at; (at = text.find(n.name)) != std::string::npos;) text.replace(at, strlen(n.name), n.value);
        return text;
    }
    // The engine calls that contain this text.
    static std::vector<EngineCall> calls_with(const std::string& text) {
        std::vector<EngineCall> found;
        for (const EngineCall& c : engine_calls())
            if (c.text().find(text) != std::string::npos) found.push_back(c);
        return found;
    }
};

const RouteCase ROUTES[] = {
    {"hook_client_makes_a_dialog", false, "320,routed,{7E57D1A0-0000-4000-8000-000000000003},0,0,,1,",
     "kvpd_create(0,3072,", NULL, "KVPM Tool"},
    {"hook_client_sizes_the_main_dialog", false, "324,{main},250,210", "kvpd_set_sz({main_id},250,210)", NULL,
     NULL},
    {"hook_client_update_is_not_taken", false, "7,update_dlg", NULL, "kvpd_update(", NULL},
    {"hook_client_dialog_message_does_nothing", false, "329,hello,,,data", NULL, ",2371,", NULL},
    {"dialog_makes_a_dialog", true, "320,child,{7E57D1A0-0000-4000-8000-000000000003},0,0,,1,",
     "kvpd_create(0,3072,", NULL, "KVPM Tool"},
    {"dialog_sizes_the_main_dialog", true, "324,{main},260,220", "kvpd_set_sz({main_id},260,220)", NULL, NULL},
    {"dialog_update_at_once", true, "7,update_dlg", "kvpd_update({self_id})", NULL, NULL},
    {"dialog_update_with_another_text", true, "7,other", NULL, "kvpd_update(", NULL},
};

void Routing::check_route(const RouteCase& c) {
    Phone& phone = *Routing::phone;
    forget_engine_calls();
    const std::string request = filled(c.request);
    int self_id = 0;
    HWND sender = NULL;
    if (c.from_dialog) {
        ASSERT_NE(HWND(NULL), sender = make_sender(phone, c.name, request));
        self_id = engine_id(SENDER_TITLE);
        ASSERT_NE(0, self_id);
    } else {
        ASSERT_EQ(KVPM_OK, phone.send(request));
    }
    if (c.served) {
        const std::string call = filled(c.served, self_id);
        ASSERT_TRUE(wait_for([&] { return !calls_with(call).empty(); })) << call;
        for (const EngineCall& made : calls_with(call))
            EXPECT_EQ(phone.engine_thread(), made.thread) << made.text();
    }
    if (c.never) {
        Sleep(SETTLE_MS);
        EXPECT_TRUE(calls_with(filled(c.never, self_id)).empty()) << filled(c.never, self_id);
    }
    if (sender) EXPECT_TRUE(close_dialog(phone, sender));
    if (c.closes) {
        // The call is noted before the engine makes the window.
        EXPECT_NE(HWND(NULL), find_window(c.closes));
        for (HWND made : windows_titled(c.closes)) EXPECT_TRUE(close_dialog(phone, made));
    }
    phone.send(filled("324,{main},240,200"));
}

TEST_F(Routing, WhereEachRequestIsServed) {
    for (const RouteCase& c : ROUTES) {
        SCOPED_TRACE(c.name);
        check_route(c);
    }
}

TEST_F(Routing, ADialogsUpdateRunsAtOnceItsOtherRequestsAtTheMainTick) {
    // The pair movie sends its param (324) and then its param2 (7) in one go.
    HWND pair = make_sender(*phone, "pair", filled("324,{main},270,230"), "pair.kvm",
                            "<param2>7,update_dlg</param2>");
    ASSERT_NE(HWND(NULL), pair);
    const int self_id = engine_id(SENDER_TITLE);
    const std::string update = "kvpd_update(" + std::to_string(self_id) + ")";
    const std::string size = filled("kvpd_set_sz({main_id},270,230)");
    ASSERT_TRUE(wait_for([&] { return !calls_with(size).empty(); }));
    std::vector<std::string> order;
    for (const EngineCall& c : engine_calls())
        if (c.text() == update || c.text() == size) order.push_back(c.text());
    EXPECT_EQ((std::vector<std::string>{update, size}), order) << "the later 7 runs before the earlier 324";
    EXPECT_TRUE(close_dialog(*phone, pair));
    phone->send(filled("324,{main},240,200"));
}

TEST_F(Routing, BroadcastsPassEachDialogsFilterAndItsOwnMessagesAlways) {
    HWND listing = make_dialog(*phone, 14, "KVPM Listing", "listing");
    HWND filtered = make_dialog(*phone, 15, "KVPM Filtered", "filtered");
    ASSERT_NE(HWND(NULL), listing);
    ASSERT_NE(HWND(NULL), filtered);
    ASSERT_TRUE(wait_logged(listing, "2368,"));
    ASSERT_TRUE(wait_logged(filtered, "2368,"));
    ASSERT_EQ(KVPM_OK, phone->send("67,address.book,<?xml version=\"1.0\" ?><xObjEnt oid=\"address.book.951\" "
                                   "oiid=\"951\" otype=\"addr\"><fname>Ann</fname></xObjEnt>"));
    const std::string change = "2113,address.book.951,1";
    EXPECT_TRUE(wait_logged(phone->main_window(), change)) << "no filter: every broadcast";
    EXPECT_TRUE(wait_logged(listing, change)) << "2113 is listed";
    Sleep(SETTLE_MS);
    EXPECT_TRUE(starting_with(movie_log(filtered), "2113,").empty()) << "2113 is not listed";

    // A message to the dialog itself passes whatever its list says.
    const std::string oid = oid_of(filtered);
    ASSERT_EQ(KVPM_OK, phone->send("322," + oid + ",2"));
    EXPECT_TRUE(wait_logged(filtered, "2370," + oid + ",0"));
    ASSERT_EQ(KVPM_OK, phone->send("322," + oid + ",1"));
    EXPECT_TRUE(wait_logged(filtered, "2370," + oid + ",1"));
    EXPECT_TRUE(close_dialog(*phone, listing));
    EXPECT_TRUE(close_dialog(*phone, filtered));
}

TEST_F(Routing, DialogMessagesReachTheOtherDialogsTheirFiltersAndTargetsAdmit) {
    HWND listing = make_dialog(*phone, 14, "KVPM Listing", "listing");
    HWND filtered = make_dialog(*phone, 15, "KVPM Filtered", "filtered");
    ASSERT_NE(HWND(NULL), listing);
    ASSERT_NE(HWND(NULL), filtered);
    std::string listing_oid = oid_of(listing);
    for (char& ch : listing_oid) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    struct Case {
        const char* what;
        std::string request;  // sent by a new sender dialog
        bool main, listing;   // who gets the 2371
    } cases[] = {
        {"every other dialog", "329,all,,,d1", true, true},
        {"by uuid", "329,uuid,," + uuid(14) + ",d2", false, true},
        {"by uuid in small letters", "329,lower,,{7e57d1a0-0000-4000-8000-000000000014},d3", false, true},
        {"by oid in capitals", "329,oid," + listing_oid + ",,d4", false, true},
        {"by the oid of a dialog whose list lacks 2371", "329,none,{filtered},,d5", false, false},
    };
    for (const Case& c : cases) {
        std::string request = c.request;
        const size_t at = request.find("{filtered}");
        if (at != std::string::npos) request.replace(at, 10, oid_of(filtered));
        HWND sender = make_sender(*phone, "talker", request);
        ASSERT_NE(HWND(NULL), sender) << c.what;
        const std::string from = oid_of(sender);
        const std::string text = "2371," + from + "," + request.substr(4, request.find(',', 4) - 4) + "," +
                                 request.substr(request.rfind(',') + 1);
        if (c.main || c.listing) {
            EXPECT_TRUE(wait_logged(c.listing ? listing : phone->main_window(), text)) << c.what << ": " << text;
        }
        Sleep(SETTLE_MS);
        EXPECT_EQ(c.main, !starting_with(movie_log(phone->main_window()), text).empty()) << c.what;
        EXPECT_EQ(c.listing, !starting_with(movie_log(listing), text).empty()) << c.what;
        EXPECT_TRUE(starting_with(movie_log(filtered), "2371,").empty()) << c.what << ": its list lacks 2371";
        EXPECT_TRUE(starting_with(movie_log(sender), "2371,").empty()) << c.what << ": not to the sender";
        EXPECT_TRUE(close_dialog(*phone, sender));
    }
    EXPECT_TRUE(close_dialog(*phone, listing));
    EXPECT_TRUE(close_dialog(*phone, filtered));
}

TEST_F(Routing, TheTraybarSettingReachesTheMainDialogsStyleAtItsTick) {
    struct Case {
        const char* traybar;
        int style;  // main, app window, and the icon when on
    } cases[] = {{"0", 0x3}, {"1", 0x23}};
    for (const Case& c : cases) {
        forget_engine_calls();
        ASSERT_EQ(KVPM_OK, phone->send(std::string("65,settings.gui.traybar,<?xml version=\"1.0\" ?><xObjEnt "
                                                   "oid=\"settings.gui.traybar\">") + c.traybar + "</xObjEnt>"));
        const std::string call = filled("kvpd_set_style({main_id},") + std::to_string(c.style) + ")";
        ASSERT_TRUE(wait_for([&] { return !calls_with(call).empty(); })) << call;
        for (const EngineCall& made : calls_with(call)) EXPECT_EQ(phone->engine_thread(), made.thread);
    }
}

}  // namespace
