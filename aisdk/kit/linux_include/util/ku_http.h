// HTTP/1.1 messages: URL parsing and building, requests that encode
// themselves, responses that decode themselves from pieces, and cookies.
#pragma once

#include <time.h>

#include <list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "util/KU_Exception.h"
#include "util/ku_handle.h"

namespace qif {

// Models both sides of an HTTP exchange on top of a shared header map and body. A caller picks the
// method with one of the set...Request calls, adds headers, then either encodes the request for
// its own transport or lets doRequest() fill a response. A caller that reads in pieces keeps one
// response and one buffer, appends to the buffer and calls incrementDecode() until it returns
// true. The cookie store stands beside this: it takes cookie texts with the URL they came from and
// gives back cookies for a later request URL.
class KU_URL {
  public:
    enum URL_TYPE { HTTP = 0, HTTPS = 1, FTP = 2 };

    KU_URL() : _iURLType(HTTP) {}

    bool parseURL(const std::string &sURL);
    void clear();
    // There is no separate valid flag: an empty _sURL is the mark of an invalid URL, so a new
    // object is invalid. Code that fills the parts must also set _sURL, or the result still counts
    // as invalid.
    bool isValid() const { return !_sURL.empty(); }

    std::string getURL() const { return _sURL; }
    int getType() const { return _iURLType; }
    std::string getScheme() const { return _sScheme; }
    std::string getUserName() const { return _sUser; }
    std::string getPassword() const { return _sPass; }
    std::string getDomain() const { return _sDomain; }
    std::string getPort() const { return _sPort; }
    std::string getPath() const { return _sPath; }
    std::string getQuery() const { return _sQuery; }
    std::string getRef() const { return _sRef; }

    std::string getDefaultPort() const;
    // Compares text, not numbers. Against a default of "80", both "080" and an empty port count as
    // different.
    bool isDefaultPort() const { return _sPort == getDefaultPort(); }
    std::string type2String() const;
    std::string getRequest() const;
    std::string getRootPath() const;
    std::string getRelativePath() const;
    std::string toURL();
    std::string simplePath(const std::string &sPath) const;
    void specialize();
    // Const and returning by value, so the base URL stays as it was and can be used to resolve
    // further links.
    KU_URL buildWithRelativePath(const std::string &sRelativePath) const;

  private:
    std::string authority() const;

    int _iURLType;
    std::string _sScheme;
    std::string _sUser;
    std::string _sPass;
    std::string _sDomain;
    std::string _sPort;
    std::string _sPath;
    std::string _sQuery;
    std::string _sRef;
    std::string _sURL;
};

class KU_Http {
  public:
    struct CmpCase {
        // Decides the order of the header map and thereby which spellings count as the same name.
        // It must remain a strict weak ordering, or lookups in the map become undefined.
        bool operator()(const std::string &s1, const std::string &s2) const;
    };
    // A multimap, because a header may occur more than once in a message; getSetCookie() depends
    // on repeated entries staying separate.
    typedef std::multimap<std::string, std::string, CmpCase> http_header_type;

    KU_Http();

    // Refuses names or values that would break the head (CR, LF, NUL, ':' in names).
    void setHeader(const std::string &sHeadName, const std::string &sHeadValue);
    void setHeaderMulti(const http_header_type &header);
    void eraseHeader(const std::string &sHeadName);
    std::string getHeader(const std::string &sHeader) const;
    std::vector<std::string> getHeaderMulti(const std::string &sHeadName) const;
    // Refers to the live map, not a snapshot: later header changes show through it, and it must
    // not outlive the message.
    const http_header_type &getHeaders() const { return _headers; }
    bool hasHeader(const std::string &sHeadName) const;

    std::string getContentType() const { return getHeader("Content-Type"); }
    std::string getHost() const { return getHeader("Host"); }
    size_t getContentLength() const;
    void setContentLength(size_t n);
    void setContentType(const std::string &s) { setHeader("Content-Type", s); }
    void setHost(const std::string &s) { setHeader("Host", s); }

    std::string genHeader() const;
    void reset();

    // Returns a copy of the whole body, so keep the result in a variable instead of calling this
    // repeatedly on large messages.
    std::string getContent() const { return _content; }
    // Replaces the body alone. The headers are not touched here, so a Content-Length set earlier
    // keeps its old value.
    void setContent(const std::string &content) { _content = content; }
    size_t getHeadLength() const { return _headLength; }
    bool isChunked() const { return _bIsChunked; }

    // Parses header lines of [begin, end); returns the position after the blank line.
    static const char *parseHeader(const char *begin, const char *end, http_header_type &headers);
    static const char *parseHeader(const std::string &szBuffer, http_header_type &headers);
    // Reads one line of [ppChar, end); stays within the bounds.
    static std::string getLine(const char **ppChar, const char *end);
    static std::string getLine(const char **ppChar, const char *end, int iMaxLen);

  protected:
    http_header_type _headers;
    size_t _headLength;
    std::string _content;
    bool _bIsChunked;
};

// Declared ahead because doRequest() below takes a response by reference before that class is
// defined.
class KU_HttpResponse;

class KU_HttpRequest : public KU_HandleBaseT<KU_Atomic>, public KU_Http {
  public:
    enum { REQUEST_GET = 0, REQUEST_POST = 1, REQUEST_OPTIONS = 2, REQUEST_HEAD = 3 };

    KU_HttpRequest();
    ~KU_HttpRequest() override {}

    static std::string requestType2str(int iRequestType);

    void setGetRequest(const std::string &sUrl, bool bNewHost = false);
    void setHeadRequest(const std::string &sUrl, bool bNewHost = false);
    void setOptionsRequest(const std::string &sUrl, bool bNewHost = false);
    void setPostRequest(const std::string &sUrl, const std::string &sPostBody,
                        bool bNewHost = false);
    // With a literal body, the third argument selects the overload: ("u", "abc", 3) comes here,
    // while ("u", "abc", true) is ambiguous and does not compile. Wrap the body in std::string to
    // pass bNewHost.
    void setPostRequest(const std::string &sUrl, const char *sBuffer, size_t iLength,
                        bool bNewHost = false);

    void parseURL(const std::string &sUrl);
    // The reference is const, so toURL(), clear() and specialize(), which are not const, need a
    // copy of the URL first.
    const KU_URL &getURL() const { return _httpURL; }
    int requestType() const { return _requestType; }
    void getHostPort(std::string &sDomain, uint32_t &iPort) const;

    // Not const, unlike the encode() of a response, so a request held by const reference cannot be
    // encoded.
    std::string encode();
    void encode(std::vector<char> &buffer);
    void encode(int iRequestType, std::ostream &os);

    bool decode(const std::string &sBuffer);
    // Malformed input can surface as an exception as well as through the result, so callers that
    // feed it network bytes need a handler, as the fuzz driver has.
    bool decode(const char *sBuffer, size_t iLength);
    static bool checkRequest(const char *sBuffer, size_t iLen);
    size_t parseRequestHeader(const char *szBuffer, size_t iLength);
    std::vector<std::string> getCookie() const;

    // Blocking exchange; 0 or a client code (-1..-7).
    int doRequest(KU_HttpResponse &stHttpRep, int iTimeout = 3000);

    // Hides the base reset(), which is not virtual. Called through a KU_Http reference, only the
    // base part is reset and the URL and request type stay.
    void reset();

  private:
    void setRequest(int type, const std::string &sUrl, bool bNewHost);

    KU_URL _httpURL;
    int _requestType;
};

class KU_HttpResponse : public KU_Http {
  public:
    // The status and expected length have no initialisers of their own, so they get their first
    // values from reset(); a new plain field needs a line there too.
    KU_HttpResponse() { reset(); }

    // Consumes what it can of sBuffer; true once the response is complete.
    bool incrementDecode(std::string &sBuffer);
    bool decode(const std::string &sBuffer);
    bool decode(const char *sBuffer, size_t iLength);
    void parseResponseHeader(const char *szBuffer, size_t iLength);

    void setResponse(int status, const std::string &about, const std::string &body);
    void setResponse(int status, const std::string &about, const char *sBuffer, size_t iLength);
    void setResponse(const char *sBuffer, size_t iLength)
    {
        // Forwards to the four-argument overload, so a body given without a status goes out as 200
        // "OK".
        setResponse(200, "OK", sBuffer, iLength);
    }

    std::string encode() const;
    void encode(std::vector<char> &buffer) const;

    int getStatus() const { return _status; }
    void setStatus(int status) { _status = status; }
    std::string getAbout() const { return _about; }
    std::string getVersion() const { return _version; }
    std::string getResponseHeaderLine() const { return _headerLine; }
    // Uses the multi-value lookup since a server sends each cookie in its own header line;
    // getHeader() returns just one string.
    std::vector<std::string> getSetCookie() const { return getHeaderMulti("Set-Cookie"); }
    // Content-Length of the head, -1 without one, 0 before a head.
    long long getExpectedLength() const { return _iTmpContentLength; }

    // Not virtual in the base, so reset a response through its own type; otherwise the status,
    // version and expected length keep the values of the previous message.
    void reset();

  private:
    int _status;
    std::string _about;
    std::string _version;
    std::string _headerLine;
    // Signed, so that -1 can stand for a missing length and stay distinct from a real length of 0.
    long long _iTmpContentLength;
};

class KU_HttpCookie {
  public:
    typedef std::map<std::string, std::string> http_cookie_data;

    struct Cookie {
        http_cookie_data _data;
        std::string _domain;
        std::string _path;
        // Initialised here, as is the flag below, because callers can build a Cookie themselves
        // and pass it to addCookie(); without this the fields would be indeterminate.
        time_t _expires = 0;
        bool _isSecure = false;
    };

    void addCookie(const std::string &sCookieRspURL, const std::vector<std::string> &vCookies);
    void addCookie(const Cookie &cookie);
    void addCookie(const std::list<Cookie> &cookie);
    void getCookieForURL(const std::string &sReqURL, std::list<Cookie> &cookies);
    void getCookieForURL(const std::string &sReqURL, std::string &sCookie);
    std::list<Cookie> getAllCookie();
    std::list<Cookie> getSerializeCookie(time_t t);
    void deleteExpires(time_t t, bool bErase = false);
    void clear() { _cookies.clear(); }

    static bool fixDomain(const std::string &sDomain, std::string &sFixDomain);
    static bool matchDomain(const std::string &sCookieDomain, const std::string &sDomain);
    static bool matchPath(const std::string &sCookiePath, const std::string &sPath);
    bool isCookieMatch(const Cookie &cookie, const KU_URL &tURL) const;
    bool isCookieExpires(const Cookie &cookie) const;

  private:
    // The class has no lock, so threads that share one store must serialise their calls.
    std::list<Cookie> _cookies;
};

} // namespace qif
