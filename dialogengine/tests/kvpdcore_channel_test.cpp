// The movie channel through a real dialog and the movie player: texts to the
// movie as the player's variable, texts from it as FSCommand events, both ways
// exactly as long as the code page conversion gives.
#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvpdfw_flash.h"
#include "kvpdfw_impl.h"

namespace {

// Filled by hear and emptied in SetUp. It sits at namespace scope because the hook is a plain
// function with no object to write to.
std::vector<std::string> s_texts;

// The event data arrives as an int that holds the address of the text. push_back makes its own
// copy, so the tests can read the text after the hook has returned.
int __stdcall hear(int, int ev, int pdata) {
    if (ev == KVPD_EV_MESSAGE) s_texts.push_back(reinterpret_cast<const char*>(pdata));
    return 0;
}

// Characters of the text as the wide string it becomes.
int wide_length(const std::string& text) {
    // MultiByteToWideChar fails when given a length of 0, so an empty text is answered here. The
    // length is passed explicitly, so no terminator is counted: "7" gives 1.
    return text.empty() ? 0
                        : MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), NULL, 0);
}

// Converts in two calls, the first for the size and the second for the bytes. SysStringLen gives 0
// for a NULL BSTR, so that becomes an empty string. The explicit length keeps characters after an
// embedded null.
std::string narrow(BSTR b) {
    const int len = static_cast<int>(SysStringLen(b));
    const int n = len ? WideCharToMultiByte(CP_ACP, 0, b, len, NULL, 0, NULL, NULL) : 0;
    std::string s(n, '\0');
    if (n) WideCharToMultiByte(CP_ACP, 0, b, len, &s[0], n, NULL, NULL);
    return s;
}

class Channel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(KVPD_OK, KVPDEngine::init(50));
        kvpd_hook out;
        ASSERT_EQ(KVPD_OK, KVPDEngine::addHook(hear, &out));
        // Emptied before the dialog is made, so a message raised during creation would still be
        // counted.
        s_texts.clear();
        const std::string movie = std::string(KVPD_MOVIE_DIR) + "channel.kvm";
        int id = 0;
        ASSERT_EQ(KVPD_OK, KVPDEngine::create(0, 0, NULL, NULL, "channel", movie.c_str(), &id));
        // The cast gives NULL both when the id is unknown and when the dialog is of another class,
        // so the assertion below covers both.
        dialog = dynamic_cast<FlashDialog*>(KVPDEngine::find(id));
        ASSERT_NE(nullptr, dialog);
    }
    void TearDown() override {
        KVPDEngine::exit();
        MSG m;
        // A quit message left in this thread's queue would end the message loop of the next test.
        while (PeekMessage(&m, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    static void pump(unsigned ms) {
        // With no window, SetTimer ignores the id passed in and returns a new one, which KillTimer
        // needs. The timer keeps WM_TIMER messages coming to this thread while run is working.
        const UINT_PTR timer = SetTimer(NULL, 0, 10, NULL);
        KVPDEngine::run(NULL, ms, 0);
        KillTimer(NULL, timer);
    }
    // The caller owns the reference and must release it. The pointer starts as NULL, which is what
    // the callers test for.
    IKvpMoviePlayer* player() {
        IKvpMoviePlayer* p = NULL;
        kvpd_axhost_control(dialog->host(), IID_IKvpMoviePlayer, reinterpret_cast<void**>(&p));
        return p;
    }
    // The player's channel variable: its length in characters and its text.
    bool variable(int* length, std::string* text) {
        IKvpMoviePlayer* p = player();
        if (!p) return false;
        BSTR name = SysAllocString(L"kvpdmsg");
        BSTR value = NULL;
        const HRESULT hr = p->GetVariable(name, &value);
        SysFreeString(name);
        p->Release();
        // Both outputs stay untouched on failure, so a caller's starting length of -1 can't pass
        // for a real one.
        if (FAILED(hr)) return false;
        *length = static_cast<int>(SysStringLen(value));
        *text = narrow(value);
        // GetVariable hands the string over to the caller, so it is freed here, after both outputs
        // have been taken from it.
        SysFreeString(value);
        return true;
    }
    // The event FSCommand as the player raises it, straight to the dialog's sink.
    void fscommand(const wchar_t* command, const wchar_t* args) {
        IConnectionPointContainer* points = NULL;
        ASSERT_TRUE(kvpd_axhost_control(dialog->host(), IID_IConnectionPointContainer,
                                        reinterpret_cast<void**>(&points)));
        IConnectionPoint* point = NULL;
        ASSERT_EQ(S_OK, points->FindConnectionPoint(DIID_KvpMoviePlayerEvents, &point));
        points->Release();
        IEnumConnections* sinks = NULL;
        ASSERT_EQ(S_OK, point->EnumConnections(&sinks));
        point->Release();
        CONNECTDATA cd = {};
        // Takes the first connected sink only. The count of fetched items may be NULL because just
        // one is asked for. The pUnk that comes back carries a reference, released below once the
        // IDispatch has been obtained.
        ASSERT_EQ(S_OK, sinks->Next(1, &cd, NULL));
        sinks->Release();
        IDispatch* sink = NULL;
        ASSERT_EQ(S_OK, cd.pUnk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink)));
        cd.pUnk->Release();
        VARIANT args_v[2];  // in reverse order: the arguments, then the command
        args_v[0].vt = VT_BSTR;
        args_v[0].bstrVal = SysAllocString(args);
        args_v[1].vt = VT_BSTR;
        args_v[1].bstrVal = SysAllocString(command);
        DISPPARAMS params = {args_v, NULL, 2, 0};
        EXPECT_EQ(S_OK, sink->Invoke(KVPMOVIE_DISPID_FSCOMMAND, IID_NULL, 0, DISPATCH_METHOD, &params, NULL,
                                     NULL, NULL));
        // Invoke leaves its arguments with the caller, so clearing the variants is what frees the
        // two strings.
        VariantClear(&args_v[0]);
        VariantClear(&args_v[1]);
        sink->Release();
    }

    // Found through the engine by id and not deleted here; TearDown only shuts the engine down.
    FlashDialog* dialog = nullptr;
};

struct EchoCase {
    const char* name;
    std::string text;
    bool echoed;  // the movie answers texts of code 7
};

// The large case is 2 + 65536 = 65538 characters long. The last case has bytes above 127, so its
// wide length is computed with the same code page and not taken from the byte count.
const EchoCase ECHOES[] = {
    {"empty", "", false},
    {"code_alone", "7", true},
    {"commas", "7,a,,b,c,", true},
    {"xml_tail", "7,x,<?xml version=\"1.0\"?><r a=\"1,2\">t,u</r>", true},
    {"large_64k", "7," + std::string(64 * 1024, 'q'), true},
    {"above_127", "7,caf\xE9 \xFC\xDF \xA9", true},
};

class ChannelEcho : public Channel, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(ChannelEcho, ATextReachesTheMovieWholeAndComesBackWhole) {
    const EchoCase& c = GetParam();
    ASSERT_TRUE(dialog->send(c.text.c_str()));
    int length = -1;
    std::string seen;
    ASSERT_TRUE(variable(&length, &seen));
    EXPECT_EQ(wide_length(c.text), length) << "characters inside the player";
    EXPECT_EQ(c.text.size(), seen.size());
    // Compared inside EXPECT_TRUE, so a mismatch in the large case doesn't print both texts in
    // full.
    EXPECT_TRUE(seen == c.text);
    pump(100);
    if (!c.echoed) {
        EXPECT_TRUE(s_texts.empty());
        return;
    }
    ASSERT_EQ(1u, s_texts.size());
    EXPECT_EQ(c.text.size(), s_texts[0].size());
    EXPECT_TRUE(s_texts[0] == c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, ChannelEcho, ::testing::ValuesIn(ECHOES),
                         [](const ::testing::TestParamInfo<EchoCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Channel, TheFirstTextWaitsUntilTheMovieHasLoaded) {
    ASSERT_TRUE(dialog->send("7,first"));
    IKvpMoviePlayer* p = player();
    ASSERT_NE(nullptr, p);
    long percent = 0;
    EXPECT_EQ(S_OK, p->PercentLoaded(&percent));
    p->Release();
    EXPECT_EQ(100, percent);
}

TEST_F(Channel, AnEmptyTextFromTheMovieIsAnEmptyMessage) {
    ASSERT_TRUE(dialog->send("9"));
    pump(100);
    // The list holds one empty string, which differs from an empty list: the message must arrive
    // even though it has no text.
    EXPECT_EQ(std::vector<std::string>{""}, s_texts);
}

TEST_F(Channel, OnlyTheExactCommandNameRaisesAMessage) {
    ASSERT_TRUE(dialog->send("1"));  // ready, nothing answered
    pump(50);
    fscommand(L"kvpdmsg", L"5,exact");
    fscommand(L"KVPDMSG", L"5,upper");
    fscommand(L"Kvpdmsg", L"5,mixed");
    fscommand(L"kvpdmsg2", L"5,longer");
    fscommand(L"", L"5,none");
    // There is no pump after the five calls, so the one accepted command must reach the hook
    // before Invoke returns.
    EXPECT_EQ(std::vector<std::string>{"5,exact"}, s_texts);
}

}  // namespace
