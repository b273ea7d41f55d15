/*
 * Parses small configuration texts and checks the resulting tree by path, where /conf/cloud<y>
 * means parameter y in block cloud inside block conf. One shared fixture packs the syntax rules
 * together, and the first two tests read it and write it back out. The others cover error
 * messages, bad paths, files, and changes to a tree by insertion and joining. Exact message texts
 * are compared, so rewording an exception breaks these tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/tempdir.h"
#include "util/ku_config.h"

using namespace qif;

namespace {

// Nesting, a block given twice (merged), escapes, comments and stray blanks.
const char kFixture[] = "# device settings\n"
                        "\n"
                        "<conf>\n"
                        "  x=1\n"
                        "\t<cloud>\r\n"
                        "     y =  two words   \n"
                        "     key\\=with=eq\n"
                        "     path=C:\\\\dir\\tend\n"
                        "     flag\n"
                        "     empty=\n"
                        "  </cloud>\n"
                        "  note = a # b\n"
                        "</conf>\n"
                        "<conf>\n"
                        "  x=3\n"
                        "  z=9\n"
                        "</conf>\n";

TEST(KuConfig, FixtureValuesMergingAndOrder)
{
    KU_Config cfg;
    cfg.parseString(kFixture);
    // The second conf block is merged into the first: x=1 is replaced by x=3, while cloud and note
    // from the first block survive.
    EXPECT_EQ("3", cfg.get("/conf<x>"));
    EXPECT_EQ("two words", cfg.get("/conf/cloud<y>"));
    // Only an unescaped equals sign splits key from value. The escaped one belongs to the key, so
    // the key is key=with and the value eq.
    EXPECT_EQ("eq", cfg.get("/conf/cloud<key=with>"));
    // After the C++ literal is read, the file text has a doubled backslash and a backslash before
    // t. The parser turns them into one backslash and a tab.
    EXPECT_EQ("C:\\dir\tend", cfg.get("/conf/cloud<path>"));
    // A key without an equals sign exists with an empty value. The default is for absent keys
    // only, so it must not appear here.
    EXPECT_EQ("", cfg.get("/conf/cloud<flag>", "dflt"));
    EXPECT_EQ("", cfg.get("/conf/cloud<empty>", "dflt"));
    // A hash sign starts a comment at the beginning of a line, not inside a value.
    EXPECT_EQ("a # b", cfg.get("/conf<note>"));
    EXPECT_EQ("dflt", cfg.get("/conf/none<x>", "dflt"));
    EXPECT_EQ("dflt", cfg.get("/conf<none>", "dflt"));
    // x was given again: it moves to the end of the key order.
    EXPECT_EQ(std::vector<std::string>({"note", "x", "z"}), cfg.getDomainKey("/conf"));
    EXPECT_EQ(std::vector<std::string>({"cloud"}), cfg.getDomainVector("/conf"));
    // conf was opened twice but is one block, so it is listed once.
    EXPECT_EQ(std::vector<std::string>({"conf"}), cfg.getDomainVector("/"));
    // The five lines are y, key=with, path, flag and empty.
    EXPECT_EQ(5u, cfg.getDomainLine("/conf/cloud").size());
    EXPECT_EQ(3u, cfg.getDomainMap("/conf").size());
    EXPECT_EQ("1", cfg.getDomainMap("/conf/cloud")["key=with"] == "eq" ? "1" : "0");
    EXPECT_EQ("3", cfg["/conf<x>"]);
}

TEST(KuConfig, TostrParsesBackToTheSameTree)
{
    KU_Config cfg;
    cfg.parseString(kFixture);
    const std::string text = cfg.tostr();
    KU_Config again;
    again.parseString(text);
    // Comparing the text of both trees shows that writing puts back the escapes that parsing
    // removed.
    EXPECT_EQ(text, again.tostr());
    EXPECT_EQ("C:\\dir\tend", again.get("/conf/cloud<path>"));
    EXPECT_EQ("eq", again.get("/conf/cloud<key=with>"));
    // Parameters are written before nested blocks, with one tab per level. The four lines take 7 +
    // 12 + 5 + 5 = 29 characters.
    EXPECT_EQ("<conf>\n\tnote=a # b\n\tx=3\n\tz=9\n", text.substr(0, 29));
}

TEST(KuConfig, ErrorMessages)
{
    struct Case {
        std::string text, message;
    } cases[] = {
        {"<a\n", "[KU_Config::parse]:parse error! line : <a"},
        {"<a>\n<b>\n</a>\n", "[KU_Config::parse]:parse error! <b> hasn't match <a>."},
        {"<a>\nx=1\n", "[KU_Config::parse]:parse error : hasn't match"},
        {"</>\nx=1\n", "[KU_Config::parse]:parse error! <> hasn't matched domain."},
        {"<a>\nv=x\\q\n</a>\n",
         "[KU_ConfigDomain::parse] 'x\\q' is invalid, '\\q' couldn't be parse!"},
        {"<a>\nv=x\\\n</a>\n",
         "[KU_ConfigDomain::parse] 'x\\' is invalid, '\\' couldn't be parse!"},
    };
    // Each text gets a fresh object, so a tree left half built by one error cannot influence the
    // next case.
    for (const Case &c : cases) {
        KU_Config cfg;
        try {
            cfg.parseString(c.text);
            // ADD_FAILURE records the miss and goes on, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const KU_Config_Exception &e) {
            EXPECT_EQ(c.message, e.what());
        }
    }
}

TEST(KuConfig, PathErrorsAndMissingParameters)
{
    KU_Config cfg;
    cfg.parseString("<a>\nx=1\n</a>\n");
    try {
        cfg.get("a<x>");
        FAIL();
    } catch (const KU_Config_Exception &e) {
        EXPECT_STREQ("[KU_Config::parseDomainName] : param path 'a<x>' must start with '/'!",
                     e.what());
    }
    // The path starts correctly but names no parameter in angle brackets, which is an error and
    // not a missing value.
    EXPECT_THROW(cfg.get("/a/x"), KU_Config_Exception);
    try {
        // Unlike get, the index operator has no default to fall back on. A missing block is
        // reported with the whole path; a missing parameter in an existing block, below, with its
        // key alone.
        cfg["/b<x>"];
        FAIL();
    } catch (const KU_ConfigNoParam_Exception &e) {
        EXPECT_STREQ("[KU_Config::operator[]] path '/b<x>' not exits!", e.what());
    }
    try {
        cfg["/a<y>"];
        FAIL();
    } catch (const KU_ConfigNoParam_Exception &e) {
        EXPECT_STREQ("[KU_ConfigDomain::getParamValue] param 'y' not exits!", e.what());
    }
}

TEST(KuConfig, FilesInsertAndJoin)
{
    testsupport::TempDir dir;
    KU_Config cfg;
    EXPECT_THROW(cfg.parseFile(""), KU_Config_Exception);
    try {
        cfg.parseFile(dir.file("none.conf"));
        FAIL();
    } catch (const KU_Config_Exception &e) {
        // Position 0 means the message begins with this prefix. The rest depends on the system, so
        // it is not compared; the error code must be set as well.
        EXPECT_EQ(0, std::string(e.what()).find("[KU_Config::parseFile]:fopen fail: "));
        EXPECT_NE(0, e.getErrCode());
    }
    dir.write("c.conf", "<a>\nx=1\n</a>\n");
    cfg.parseFile(dir.file("c.conf"));
    EXPECT_EQ("1", cfg.get("/a<x>"));
    // Parsing replaces the tree instead of adding to it, so an empty text clears the values loaded
    // from the file.
    cfg.parseString("");
    EXPECT_EQ("none", cfg.get("/a<x>", "none"));

    // The last argument allows creating missing parents. Without it the insertion under the absent
    // /p/q is refused.
    EXPECT_EQ(-1, cfg.insertDomain("/p/q", "r", false));
    EXPECT_EQ(0, cfg.insertDomain("/p/q", "r", true));
    EXPECT_EQ(0, cfg.insertDomainParam("/p/q/r", {{"k", "v"}}, false));
    // With false an existing key keeps its value while new keys are still added: k stays v and k2
    // appears.
    EXPECT_EQ(0, cfg.insertDomainParam("/p/q/r", {{"k", "other"}, {"k2", "v2"}}, false));
    EXPECT_EQ("v", cfg.get("/p/q/r<k>"));
    EXPECT_EQ("v2", cfg.get("/p/q/r<k2>"));

    KU_Config other;
    other.parseString("<p>\nw=2\n<q>\n<r>\nk=new\n</r>\n</q>\n</p>\n");
    // The copy is taken before the first join so that both join modes start from the same tree. It
    // must be independent of cfg, or the first join would already have changed k in it.
    KU_Config keep(cfg);
    cfg.joinConfig(other, true);
    EXPECT_EQ("new", cfg.get("/p/q/r<k>"));
    EXPECT_EQ("2", cfg.get("/p<w>"));
    // Without replacement the existing k wins over the value from other.
    keep.joinConfig(other, false);
    EXPECT_EQ("v", keep.get("/p/q/r<k>"));
}

} // namespace
