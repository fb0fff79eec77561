// The error rule: the first error of an operation wins, a warning gives way
// only to an error, and only an operation's entry resets the code.
#include <vector>

#include "kvpx_hook_fixture.h"

namespace {

// Each row feeds its codes to setError in order and names the code that must remain.
TEST(ErrorRule, Sequences) {
    struct Case {
        const char* what;
        std::vector<int> codes;
        int expected;
    };
    // XERR_NOTARGET and XERR_NONE act as warnings here. In the row with the repeated code, the
    // second XERR_NOTARGET changes nothing and XERR_FAIL still replaces it.
    const Case cases[] = {
        {"an error stays against a later warning", {XERR_BADOID, XERR_NOTARGET}, XERR_BADOID},
        {"an error replaces a warning", {XERR_NOTARGET, XERR_REFFAILED}, XERR_REFFAILED},
        {"the first error wins", {XERR_BADARG, XERR_BADOID}, XERR_BADARG},
        {"the first warning stays", {XERR_NOTARGET, XERR_NONE}, XERR_NOTARGET},
        {"success does not clear a warning", {XERR_NONE, XERR_OK}, XERR_NONE},
        {"success does not clear an error", {XERR_NOOBJ, XERR_OK}, XERR_NOOBJ},
        {"the same code again", {XERR_NOTARGET, XERR_NOTARGET, XERR_FAIL}, XERR_FAIL},
        {"nothing recorded", {XERR_OK}, XERR_OK},
    };
    for (const Case& c : cases) {
        // The code outlives a row, and setError(XERR_OK) does not clear it, so only a reset gives
        // the next row a clean start.
        KVPXObj::resetError();
        for (int code : c.codes) KVPXObj::setError(code);
        EXPECT_EQ(c.expected, KVPXObj::error()) << c.what;
    }
    KVPXObj::resetError();
}

TEST(ErrorRule, TakeErrorReturnsTheCodeAndResetsIt) {
    KVPXObj::resetError();
    KVPXObj::setError(XERR_NOTARRAY);
    EXPECT_EQ(XERR_NOTARRAY, KVPXObj::takeError());
    EXPECT_EQ(XERR_OK, KVPXObj::error());
    EXPECT_EQ(XERR_OK, KVPXObj::takeError());
}

class ErrorKept : public HookTest {};

TEST_F(ErrorKept, EventSwitchesInsideAnOperationKeepItsCode) {
    KVPXObj::setError(XERR_REFFAILED);
    {
        // The inner block makes the guard's destructor run before the check. A reset in the
        // constructor would let XERR_NOTARGET in, and one in the destructor would leave XERR_OK.
        KVPXEventsSuppressed off;
        KVPXObj::setError(XERR_NOTARGET);
    }
    EXPECT_EQ(XERR_REFFAILED, KVPXObj::error());
}

// A hook that fails in the store while the operation itself succeeds.
int __stdcall failing_hook(int, KVPXObj*, int, void*) {
    // The index -1 makes the call fail, so a code is recorded while the outer operation is still
    // running.
    KVPXObj::get_root()->getChildIdx(-1);
    return 0;
}

TEST_F(ErrorKept, TreeOperationsKeepTheirOwnCode) {
    addHook(failing_hook);
    // Init, createObj, addChild and setVal each raise an event, so the hook fails inside every one
    // of them. The code is read after each step, before the next operation can reset it.
    EXPECT_EQ(0, KVPXObj::Init());
    EXPECT_EQ(XERR_OK, KVPXObj::error());
    KVPXObj* obj = KVPXObj::createObj("x", "");
    EXPECT_EQ(XERR_OK, KVPXObj::error());
    EXPECT_EQ(0, root->addChild(obj));
    EXPECT_EQ(XERR_OK, KVPXObj::error());
    // The text must differ from the one held, since setVal raises no event for an unchanged value.
    EXPECT_EQ(0, obj->setVal("v"));
    EXPECT_EQ(XERR_OK, KVPXObj::error());
}

}  // namespace
