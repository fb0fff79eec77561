// The engine's library initialised with a 50 ms tick and a hook that notes
// every event; every seam is put back and stray quit messages are dropped at
// the end.
#ifndef KVPDCORE_FIXTURE_H
#define KVPDCORE_FIXTURE_H

#include <vector>

#include <gtest/gtest.h>

#include "kvpdfw_dlg.h"
#include "kvpdfw_impl.h"

struct KvpdcoreHeard {
    int hDlg;
    int ev;
};

class KvpdcoreFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::vector<KvpdcoreHeard>& heard();
    static int count(int hDlg, int ev);
    // Events of the dialog after its KVPD_EV_DESTROYED.
    static int afterDestroyed(int hDlg);
    // A new dialog of the style, or NULL.
    static KVPDDialog* make(int style, const char* title);
    // The engine's loop for about ms milliseconds.
    static void pump(unsigned ms);
};

#endif
