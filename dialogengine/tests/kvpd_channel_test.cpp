// The text channel between the program and a dialog's movie.
#include "kvpd_movie_fixture.h"

using ChannelTest = EngineTest;

TEST_F(ChannelTest, ATextSentReachesTheMovieAndItsAnswerComesAsAMessageEvent) {
    int id = 0;
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_create(0, 0, NULL, NULL, "echo", kvpd_movie("echo.kvm").c_str(), &id));
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_send_msg(id, "5,hello"));
    kvpd_pump(100);
    std::vector<std::string> texts;
    // Other dialogs and other kinds of event are skipped, so a tick during the pump cannot spoil
    // the comparison. Comparing whole vectors also fails when the answer is absent or comes twice.
    for (const KVPDEvent& e : kvpd_events())
        if (e.hDlg == id && e.ev == KVPD_EV_MESSAGE) texts.push_back(e.text);
    EXPECT_EQ(std::vector<std::string>{"6,hello"}, texts);
    EXPECT_EQ(KVPD_ERR_BADARG, kvpd().kvpd_send_msg(id, NULL));
}
