// Secrets left out of traced texts: encrypted values in store XML and message texts,
// and the password of a dial text.
#include "kvpm_mask.h"

#include <gtest/gtest.h>

namespace {

// Passes traced texts and arguments through the masking functions and compares the results
// literally. In XML the element's name, or the last part of its oid attribute, decides whether a
// value is secret. Only the value is removed: tags, attributes and child elements stay, so the
// trace keeps its structure. In a dial text only the password between the login's colon and the @
// goes.
struct MaskCase {
    const char* name;
    const char* text;
    const char* expected;
};

TEST(SecretMask, Table) {
    const MaskCase cases[] = {
        {"pass under an xObjEnt oid",
         "65,voip.accounts,<?xml version=\"1.0\"?><xObjEnt oid=\"voip.accounts.1\">"
         "<pass>S3cr1t</pass><login>me</login></xObjEnt>",
         "65,voip.accounts,<?xml version=\"1.0\"?><xObjEnt oid=\"voip.accounts.1\">"
         "<pass></pass><login>me</login></xObjEnt>"},
        {"an xObjEnt that is the pass itself", "<xObjEnt oid=\"voip.accounts.1.pass\">S3cr1t</xObjEnt>",
         "<xObjEnt oid=\"voip.accounts.1.pass\"></xObjEnt>"},
        {"an array item named pass is never encrypted", "<oitem oiid=\"pass\">plain</oitem>",
         "<oitem oiid=\"pass\">plain</oitem>"},
        {"host of an account item, with a type",
         "<oitem oiid=\"4\"><host otype=\"s\">S3cr1t.example</host><port>4569</port></oitem>",
         "<oitem oiid=\"4\"><host otype=\"s\"></host><port>4569</port></oitem>"},
        {"named by the oid attribute", "<a oid=\"x.url\">http://S3cr1t</a>", "<a oid=\"x.url\"></a>"},
        {"ip with a quoted >", "<ip a='>'>10.1.2.3</ip>", "<ip a='>'></ip>"},
        {"CDATA value", "<pass><![CDATA[S3cr1t]]></pass>", "<pass></pass>"},
        {"value before children", "<pass>S3cr1t<x>1</x></pass>", "<pass><x>1</x></pass>"},
        {"empty elements and other names",
         "<pass/><password>keep</password><passx>keep</passx>",
         "<pass/><password>keep</password><passx>keep</passx>"},
        {"dial text with a password", "128,reason,,iax:me:S3cr1t@host.example/5551234",
         "128,reason,,iax:me:@host.example/5551234"},
        {"login and password only", "128,r,,me:S3cr1t@host.example/1", "128,r,,me:@host.example/1"},
        {"no number", "128,r,,me:S3cr1t@host.example", "128,r,,me:@host.example"},
        {"login without a password", "128,r,,me@host.example/5551234", "128,r,,me@host.example/5551234"},
        {"a bare number", "128,r,,+49 (30) 123", "128,r,,+49 (30) 123"},
        {"dial text inside XML", "<number>iax:me:S3cr1t@h/1</number>", "<number>iax:me:@h/1</number>"},
        {"a lone < stays", "7,a<b", "7,a<b"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, kvpm_mask_text(c.text)) << c.name;
    // A null text gives an empty string.
    EXPECT_EQ("", kvpm_mask_text(nullptr));
}

TEST(SecretMask, TracedArguments) {
    EXPECT_EQ("", kvpm_mask_value("voip.accounts.1.pass", "S3cr1t"));
    // The trailing dot must not hide the name: the oid still counts as url.
    EXPECT_EQ("", kvpm_mask_value("settings.url.", "S3cr1t"));
    EXPECT_EQ("me", kvpm_mask_value("voip.accounts.1.login", "me"));
    EXPECT_EQ("", kvpm_mask_value("a.b", nullptr));
    // Null is accepted here and does not count as secret.
    EXPECT_FALSE(kvpm_is_secret(nullptr));
    EXPECT_EQ("me:@h/1", kvpm_mask_dial("me:S3cr1t@h/1"));
}

}  // namespace
