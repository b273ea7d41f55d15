/*
 * Checks the HTTP building blocks without the asynchronous client: URL parsing, request encoding,
 * response and request decoding, cookies, and the blocking exchange. Most tests work on byte
 * strings in memory, many of them cut at awkward places to imitate partial network reads. Decoders
 * must report completion only when the message really is complete, and must stay within the bytes
 * they are given. The last test sends requests over loopback to a thread that gives one fixed
 * reply and closes.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "util/ku_http.h"

using namespace qif;

namespace {

TEST(KuURL, ParseTable)
{
    // ok is the verdict and the rest are the parts after parsing. The two do not always go
    // together: localhost is turned down although its parts are filled in, while blanks inside the
    // URL and control characters leave every part empty. A missing scheme becomes http, the scheme
    // is lowercased, and the scheme's default port is left out when the URL is rebuilt.
    struct Case {
        std::string url;
        bool ok;
        std::string scheme, domain, port, path, query, ref, rebuilt;
    } cases[] = {
        {"http://localhost", false, "http", "localhost", "80", "/", "", "", "http://localhost/"},
        {"http://a.example:8080", true, "http", "a.example", "8080", "/", "", "",
         "http://a.example:8080/"},
        {"a.example/x?q#r", true, "http", "a.example", "80", "/x", "q", "r",
         "http://a.example/x?q#r"},
        {"HTTPS://user:pw@b.example/p/q.html", true, "https", "b.example", "443", "/p/q.html", "",
         "", "https://user:pw@b.example/p/q.html"},
        {"https://b.example:443/", true, "https", "b.example", "443", "/", "", "",
         "https://b.example/"},
        {"ftp://f.example/dir/", true, "ftp", "f.example", "21", "/dir/", "", "",
         "ftp://f.example/dir/"},
        {"http://a.example?x=1", true, "http", "a.example", "80", "/", "x=1", "",
         "http://a.example/?x=1"},
        {"http://a.example#frag", true, "http", "a.example", "80", "/", "", "frag",
         "http://a.example/#frag"},
        {"  http://a.example/a b", false, "", "", "", "", "", "", ""},
        {"http://a.example/x?q=\r\nInjected: 1", false, "", "", "", "", "", "", ""},
        {"http://a.example/x#\x01", false, "", "", "", "", "", "", ""},
    };
    for (const Case &c : cases) {
        // A new object per case, so the empty parts expected of a rejected URL cannot be hidden by
        // values from an earlier one.
        KU_URL u;
        EXPECT_EQ(c.ok, u.parseURL(c.url)) << c.url;
        EXPECT_EQ(c.scheme, u.getScheme()) << c.url;
        EXPECT_EQ(c.domain, u.getDomain()) << c.url;
        EXPECT_EQ(c.port, u.getPort()) << c.url;
        EXPECT_EQ(c.path, u.getPath()) << c.url;
        EXPECT_EQ(c.query, u.getQuery()) << c.url;
        EXPECT_EQ(c.ref, u.getRef()) << c.url;
        EXPECT_EQ(c.rebuilt, u.getURL()) << c.url;
    }
    KU_URL u;
    // Blanks alone count as an empty URL.
    EXPECT_FALSE(u.parseURL("   "));
}

TEST(KuURL, PathFoldingAndRelativeLinks)
{
    KU_URL u;
    ASSERT_TRUE(u.parseURL("http://a.example/d1/d2/page.html?q=1"));
    EXPECT_EQ("/d1/", u.simplePath("/d1/d2/../"));
    EXPECT_EQ("/x", u.simplePath("/./x"));
    // A final dot segment names a directory, so the result ends in a slash even though the input
    // does not: going up from d2 leaves /d1/.
    EXPECT_EQ("/d1/", u.simplePath("/d1/d2/.."));
    EXPECT_EQ("/d1/", u.simplePath("/d1/."));
    EXPECT_EQ("", u.simplePath("."));
    // A relative link replaces the last path segment and drops the base's query. The link made of
    // a fragment alone, further down, keeps both.
    EXPECT_EQ("http://a.example/d1/d2/other.html", u.buildWithRelativePath("other.html").getURL());
    EXPECT_EQ("http://a.example/d1/x.html", u.buildWithRelativePath("../x.html").getURL());
    // A leading slash starts again at the host's root and ignores the base directory.
    EXPECT_EQ("http://a.example/top", u.buildWithRelativePath("/top").getURL());
    EXPECT_EQ("http://a.example/d1/d2/page.html?q=1#sec", u.buildWithRelativePath("#sec").getURL());
    EXPECT_EQ("/d1/d2/", u.getRelativePath());
    EXPECT_EQ("http://a.example/", u.getRootPath());
}

TEST(KuHttpRequest, CloudPostHeadIsByteExact)
{
    KU_HttpRequest req;
    // The length is explicit because the fourth byte is zero: four leading bytes and the eight of
    // the text make 12, the same number the Content-Length header must show.
    const std::string body("\x1f\x8b\x08\x00 gz body", 12);
    req.setPostRequest("10.0.0.7:8080", body, true);
    req.setHeader("Accept", "*/*");
    req.setHeader("Content-Type", "application/multipart-formdata");
    req.setHeader("DSN", "SN123");
    req.setHeader("X-GUID", "0123456789abcdef0123456789abcdef");
    req.setHeader("X-UA2", "QV=3&PL=LINUX");
    req.setHeader("ZQ-S-ZIP", "gzip");
    // Headers come out in alphabetical order, not in the order they were set. Content-Length, Host
    // and User-Agent appear without being set here, and Host carries the port because 8080 is not
    // the default.
    const std::string want = "POST / HTTP/1.1\r\n"
                             "Accept: */*\r\n"
                             "Content-Length: 12\r\n"
                             "Content-Type: application/multipart-formdata\r\n"
                             "DSN: SN123\r\n"
                             "Host: 10.0.0.7:8080\r\n"
                             "User-Agent: KU_Http\r\n"
                             "X-GUID: 0123456789abcdef0123456789abcdef\r\n"
                             "X-UA2: QV=3&PL=LINUX\r\n"
                             "ZQ-S-ZIP: gzip\r\n"
                             "\r\n" +
                             body;
    EXPECT_EQ(want, req.encode());
    std::string host;
    uint32_t port = 0;
    req.getHostPort(host, port);
    EXPECT_EQ("10.0.0.7", host);
    EXPECT_EQ(8080u, port);
}

TEST(KuHttp, HeaderRules)
{
    KU_HttpRequest req;
    // Names are looked up without regard to case, and User-Agent has a value in a new request.
    EXPECT_EQ("KU_Http", req.getHeader("user-agent"));
    EXPECT_FALSE(req.hasHeader("Connection"));
    req.setGetRequest("http://a.example:81/x");
    EXPECT_EQ("a.example:81", req.getHost());
    // Set-Cookie may occur several times, so values are collected. Content-Length below is
    // replaced instead, even when spelled in another case: 5 then 7 leaves the single value 7.
    req.setHeader("Set-Cookie", "a=1");
    req.setHeader("Set-Cookie", "b=2");
    EXPECT_EQ(std::vector<std::string>({"a=1", "b=2"}), req.getHeaderMulti("set-cookie"));
    req.setHeader("Content-Length", "5");
    req.setHeader("content-length", "7");
    EXPECT_EQ(7u, req.getContentLength());
    EXPECT_EQ(1u, req.getHeaderMulti("Content-Length").size());
    req.setHeader("X-Empty", "");
    // A header with an empty value is accepted but not written out.
    EXPECT_EQ(std::string::npos, req.genHeader().find("X-Empty"));
    // The request line with its line end is 17 characters. Only the path goes into it; the host
    // travels in its own header.
    EXPECT_EQ("GET /x HTTP/1.1\r\n", req.encode().substr(0, 17));

    // Line ends and zero bytes are refused in values because they could end the header early and
    // start another. Names may not contain line ends or a colon, nor be empty.
    struct Bad {
        std::string name, value;
    } bad[] = {
        {"X-A", "v\r\nInjected: 1"}, {"X-A", "v\n"}, {"X-A", std::string("v\0w", 3)},
        {"X-A\r\nB", "v"},           {"X:A", "v"},   {"", "v"},
    };
    for (const Bad &b : bad) {
        EXPECT_THROW(req.setHeader(b.name, b.value), KU_Http_Exception) << b.name;
    }
    // A refused header must leave nothing behind in the request.
    EXPECT_EQ(std::string::npos, req.encode().find("Injected"));
}

struct DecodeCase {
    const char *name;
    std::vector<std::string> pieces; // arrive one after the other
    // Must have as many entries as pieces, since both are read with the same index.
    std::vector<bool> complete;      // after each piece
    int status;
    std::string body;
};

TEST(KuHttpResponse, IncrementalDecodeTable)
{
    // Replies with status 204, 302 and 304 are complete at the end of the head. One with neither
    // length nor chunks is never reported complete, as only the closing of the connection can end
    // it. In the first case five bytes are announced and seven arrive: the decoder reports
    // completion and keeps the surplus in the body.
    const DecodeCase cases[] = {
        {"length split",
         {"HTTP/1.1 200 OK\r\nContent-Len", "gth: 5\r\n\r\nab", "cdeXY"},
         {false, false, true},
         200,
         "abcdeXY"},
        {"chunked",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n3;ext=1\r\nabc",
          "\r\n0\r\n\r\n"},
         {false, false, true},
         200,
         "helloabc"},
        // Reads ending after a chunk's data, and inside its CRLF, before a
        // further chunk: the chunk waits for its CRLF.
        {"chunk data without its CRLF",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello", "\r\n3\r\nabc", "\r",
          "\n0\r\n\r\n"},
         {false, false, false, true},
         200,
         "helloabc"},
        {"204", {"HTTP/1.1 204 No Content\r\n\r\n"}, {true}, 204, ""},
        {"302", {"HTTP/1.1 302 Found\r\nLocation: http://b.example/\r\n\r\n"}, {true}, 302, ""},
        {"304", {"HTTP/1.1 304 Not Modified\r\n\r\n"}, {true}, 304, ""},
        {"close delimited",
         {"HTTP/1.1 200 OK\r\n\r\nsome", " more"},
         {false, false},
         200,
         "some more"},
        {"http/1.0", {"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"}, {true}, 404, ""},
        {"no space", {"garbage\r\nX: y\r\n\r\n"}, {false}, 0, ""},
    };
    for (const DecodeCase &c : cases) {
        KU_HttpResponse rsp;
        std::string buffer;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            // New bytes are appended to what the decoder left in the buffer, the way a receive
            // loop would do it, so a chunk cut in the middle can be finished later.
            buffer += c.pieces[i];
            EXPECT_EQ(c.complete[i], rsp.incrementDecode(buffer)) << c.name << " piece " << i;
        }
        EXPECT_EQ(c.status, rsp.getStatus()) << c.name;
        EXPECT_EQ(c.body, rsp.getContent()) << c.name;
    }
    KU_HttpResponse r;
    std::string b = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    r.incrementDecode(b);
    EXPECT_EQ("HTTP/1.0", r.getVersion());
    EXPECT_EQ("Not Found", r.getAbout());

    KU_HttpResponse chunked;
    std::string cb = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n";
    ASSERT_TRUE(chunked.incrementDecode(cb));
    // Once the chunks are joined the response describes itself by length: Transfer-Encoding is
    // gone and Content-Length is the 5 bytes of hello.
    EXPECT_EQ(5u, chunked.getContentLength());
    EXPECT_FALSE(chunked.hasHeader("Transfer-Encoding"));
}

TEST(KuHttpResponse, HostileChunkSizesAndUnterminatedBuffers)
{
    // Sizes that exceed the data, do not fit 64 bits, are not hex, or carry a sign. The second is
    // two below 2 to the power 64, so adding the two bytes of the line end would wrap it to 0 and
    // make the chunk look complete.
    const char *hostile[] = {
        "ffffffffffffffffffffffff\r\nabc\r\n",
        "fffffffffffffffe\r\nabc\r\n",
        "7fffffff\r\nabc\r\n",
        "ffffffff\r\nabc\r\n",
        "zz\r\n",
        "-5\r\n",
    };
    for (const char *h : hostile) {
        KU_HttpResponse rsp;
        std::string buffer =
            std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") + h;
        bool done = rsp.incrementDecode(buffer);
        // The verdict is left open on purpose. What counts is that the body never holds more than
        // the three bytes that arrived.
        EXPECT_LE(rsp.getContent().size(), 3u) << h;
        (void)done;
    }
    // Bytes with no terminator anywhere: every search must stay inside them.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab\r";
    // A vector of exactly this size has no zero byte behind it, unlike a string, so a memory
    // checker can notice a search that runs past the end.
    std::vector<char> exact(head.begin(), head.end());
    KU_HttpResponse rsp;
    EXPECT_FALSE(rsp.decode(exact.data(), exact.size()));
    std::vector<char> noHead(std::string("HTTP/1.1 200 OK\r\nX: y\r").size());
    std::string nh = "HTTP/1.1 200 OK\r\nX: y\r";
    std::copy(nh.begin(), nh.end(), noHead.begin());
    EXPECT_FALSE(rsp.decode(noHead.data(), noHead.size()));
    const char *p = nh.data() + nh.size() - 1; // a lone "\r" at the very end
    // A lone carriage return at the very end is consumed as an empty line, and the pointer stops
    // at the end instead of stepping over it to look for a line feed.
    EXPECT_EQ("", KU_Http::getLine(&p, nh.data() + nh.size()));
    EXPECT_EQ(nh.data() + nh.size(), p);
}

TEST(KuHttpRequest, ServerSideDecodeAndCheck)
{
    const std::string post =
        "POST /up?x=1 HTTP/1.1\r\nHost: s.example\r\nContent-Length: 3\r\n\r\nabc";
    KU_HttpRequest req;
    EXPECT_TRUE(KU_HttpRequest::checkRequest(post.data(), post.size()));
    // One byte short of the announced length is simply not complete yet, which is false and not an
    // error.
    EXPECT_FALSE(KU_HttpRequest::checkRequest(post.data(), post.size() - 1));
    ASSERT_TRUE(req.decode(post));
    EXPECT_EQ(KU_HttpRequest::REQUEST_POST, req.requestType());
    EXPECT_EQ("abc", req.getContent());
    // The request line has only a path, so the domain is taken from the Host header.
    EXPECT_EQ("s.example", req.getURL().getDomain());
    EXPECT_EQ("x=1", req.getURL().getQuery());
    const std::string chunked =
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
    EXPECT_TRUE(KU_HttpRequest::checkRequest(chunked.data(), chunked.size()));
    // Cut after a chunk's data or inside its CRLF: not complete yet.
    for (size_t cut : {chunked.find("abc") + 3, chunked.find("abc") + 4}) {
        // With the offset of abc as the base, 3 cuts right after the data and 4 between the two
        // characters of its line end. The check and the decoder must agree that more is needed.
        EXPECT_FALSE(KU_HttpRequest::checkRequest(chunked.data(), cut)) << cut;
        KU_HttpRequest r;
        EXPECT_FALSE(r.decode(chunked.data(), cut)) << cut;
    }
    const std::string two = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n";
    KU_HttpRequest r2;
    ASSERT_TRUE(r2.decode(two));
    EXPECT_EQ("abcde", r2.getContent());
    // An unsupported method throws at once, since waiting for more bytes would not help. The text
    // is 14 characters plus two line ends, 18 in all.
    EXPECT_THROW(KU_HttpRequest::checkRequest("PUT / HTTP/1.1\r\n\r\n", 18), std::runtime_error);
    try {
        KU_HttpRequest r;
        // The line has no blanks to separate method, path and version. The message quotes it
        // without its line end.
        r.parseRequestHeader("GET\r\n\r\n", 7);
        FAIL();
    } catch (const KU_HttpRequest_Exception &e) {
        EXPECT_STREQ("[KU_HttpRequest::parseRequestHeader] http request format error: GET",
                     e.what());
    }
}

TEST(KuHttpCookie, ExpiryYearsAndMatching)
{
    KU_HttpCookie jar;
    // Five cookies from one page, each testing another rule: expired, explicit domain and path, no
    // attributes, secure, and a domain the page does not belong to.
    jar.addCookie("http://www.a.example/dir/page",
                  {"sid=1; expires=Wed, 09-Jun-94 10:18:14 GMT; path=/",
                   "keep=2; expires=Fri, 01-Feb-30 00:00:00 GMT; domain=a.example; path=/dir",
                   "plain=3", "sec=4; secure; path=/", "other=5; domain=b.example"});
    std::list<KU_HttpCookie::Cookie> all = jar.getAllCookie();
    // sid expired in 1994 and is gone; other is for a foreign domain.
    ASSERT_EQ(3u, all.size());
    const KU_HttpCookie::Cookie &keep = all.front();
    // An explicit domain is stored with a leading dot, even though the header gave none.
    EXPECT_EQ(".a.example", keep._domain);
    struct tm tt;
    gmtime_r(&keep._expires, &tt);
    // Two-digit years are placed in a century: 30 means 2030, while 94 and 70 fall in the past and
    // expire the cookie.
    EXPECT_EQ(2030, tt.tm_year + 1900);
    std::string header;
    jar.getCookieForURL("http://www.a.example/dir/x", header);
    // sec is held back because this URL is not https. plain has no path of its own and takes the
    // page's directory, so it is sent here but not for the root URL below.
    EXPECT_EQ("keep=2; plain=3", header);
    // The same string is passed again and must be replaced, not appended to.
    jar.getCookieForURL("https://www.a.example/", header);
    EXPECT_EQ("sec=4", header);
    EXPECT_TRUE(KU_HttpCookie::matchPath("/dir", "/dir/x"));
    // A path matches whole segments, not just leading characters.
    EXPECT_FALSE(KU_HttpCookie::matchPath("/dir", "/directory"));
    // A top-level domain alone must not match, or a cookie could be sent to every site under it.
    EXPECT_FALSE(KU_HttpCookie::matchDomain(".com", "a.com"));

    KU_HttpCookie old;
    old.addCookie("http://www.a.example/", {"y=1; expires=Thu, 01-Jan-70 00:00:10 GMT"});
    EXPECT_TRUE(old.getAllCookie().empty());
}

// Serves one scripted reply per connection and records the request.
struct OneShotServer {
    explicit OneShotServer(std::string reply) : reply_(std::move(reply))
    {
        // Started in the constructor's body, after all members exist, because the thread uses the
        // listener and the strings right away.
        thread_ = std::thread([this] {
            int fd = listener.accept();
            if (fd < 0) {
                return;
            }
            request = kit_test::recv_until(fd, "\r\n\r\n");
            kit_test::send_all(fd, reply_);
            ::close(fd);
        });
    }
    // Waits until the exchange is over, so the server must get its connection before it goes out
    // of scope. The join also keeps the members alive while the thread uses them.
    ~OneShotServer() { thread_.join(); }
    kit_test::Listener listener;
    std::string request;
    std::string reply_;
    std::thread thread_;
};

TEST(KuHttpRequest, BlockingExchangeOutcomes)
{
    // rc is 0 for a complete reply, which includes one ended by closing when no length was given.
    // It is -5 when the connection ends too early. Bytes of a cut body with a known length are
    // kept, but an unfinished chunk is not added to the body.
    struct Case {
        std::string reply;
        int rc;
        std::string body;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0, "ok"},
        {"HTTP/1.1 200 OK\r\n\r\nuntil close", 0, "until close"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", -5, "abc"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", -5, ""},
        {"", -5, ""},
    };
    for (const Case &c : cases) {
        std::string request;
        // Declared outside the inner block because it is checked after the server has been joined
        // and destroyed.
        KU_HttpResponse rsp;
        int rc;
        {
            OneShotServer server(c.reply);
            KU_HttpRequest req;
            req.setGetRequest("http://127.0.0.1:" + std::to_string(server.listener.port()) + "/q");
            rc = req.doRequest(rsp, 20000);
            // The test never sets this header; the blocking call adds it, as it uses a connection
            // for one exchange only.
            EXPECT_EQ("close", req.getHeader("Connection"));
        }
        EXPECT_EQ(c.rc, rc) << c.reply;
        EXPECT_EQ(c.body, rsp.getContent()) << c.reply;
    }
}

} // namespace
