/*
 * Builds, sends and decodes HTTP messages, splits and rebuilds URLs, and keeps a cookie store. A
 * request is filled in, encoded to text and sent by doRequest(), which feeds the received bytes to
 * the response's incrementDecode() until that reports completion. Decoding keeps its progress in
 * the message object, so a response has to be reset before it takes another message. Chunked
 * bodies of requests and responses go through the same take_chunk() walk. Cookies are parsed
 * against the URL that set them and later picked by domain, path and scheme.
 */
#include "util/ku_http.h"

#include <strings.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "util/ku_clientsocket.h"
#include "util/ku_common.h"

namespace qif {

namespace {

const char kBlanks[] = " \r\n\t";

bool starts_with_nocase(const std::string &s, const char *prefix)
{
    size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

// Form for raw buffers that need not end in a NUL; testing the length first keeps strncasecmp from
// reading past len.
bool starts_with_nocase(const char *s, size_t len, const char *prefix)
{
    size_t n = std::strlen(prefix);
    return len >= n && strncasecmp(s, prefix, n) == 0;
}

// Bytes that may not appear in a request target: they would end or split it.
bool has_control_or_space(const std::string &s)
{
    // unsigned char keeps bytes from 0x80 up positive; as signed values they would fall below 0x20
    // and UTF-8 text would be refused.
    for (unsigned char c : s) {
        if (c <= 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

// Bounded search for the end of the head.
const char *find_head_end(const char *buf, size_t len)
{
    static const char kEnd[] = "\r\n\r\n";
    // kEnd + 4 leaves the literal's own NUL out of the pattern. std::search returns the end of the
    // buffer when nothing matches, which becomes a null result.
    const char *hit = std::search(buf, buf + len, kEnd, kEnd + 4);
    return hit == buf + len ? nullptr : hit;
}

// Size at the start of a chunk-size line: hex digits only, saturating, so
// no hostile size can wrap around; anything after them (";ext") is ignored.
size_t parse_chunk_size(const std::string &line)
{
    size_t size = 0;
    for (char c : line) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            break;
        }
        // The shift gives the largest value that can still take one more hex digit, since
        // multiplying it by 16 and adding 15 just fits. For "1a;x" the size goes 1, then 1 * 16 +
        // 10 = 26, and the ';' ends the loop.
        if (size > (static_cast<size_t>(-1) >> 4)) {
            return static_cast<size_t>(-1);
        }
        size = size * 16 + static_cast<size_t>(d);
    }
    return size;
}

// One step of a chunked body walk over buf (which starts at a size line).
// Returns 1 with one chunk consumed, 2 at the last chunk, 0 when more bytes are needed.
int take_chunk(const std::string &buf, size_t &at, std::string &body)
{
    // at moves only when a whole chunk is present, so a caller that gets 0 can come back with more
    // bytes and start again at the same size line.
    size_t eol = buf.find("\r\n", at);
    if (eol == std::string::npos) {
        return 0;
    }
    size_t size = parse_chunk_size(buf.substr(at, eol - at));
    if (size == 0) {
        return 2;
    }
    size_t remaining = buf.size() - (eol + 2);
    // Compares by subtraction, because size + 2 would wrap for a saturated size; remaining - 2
    // cannot wrap once remaining is known to be at least 2. The 2 is the CRLF that closes the
    // chunk data.
    if (remaining < 2 || size > remaining - 2) {
        return 0;
    }
    body.append(buf, eol + 2, size);
    // Steps over the size line, the data and the closing CRLF. For "3\r\nabc\r\n" with at 0, eol
    // is 1 and at becomes 1 + 2 + 3 + 2 = 8, where the next size line starts.
    at = eol + 2 + size + 2;
    return 1;
}

} // namespace

// ---- URL ----

void KU_URL::clear()
{
    // _iURLType is not touched here; parseURL() sets it right after this call.
    _sScheme.clear();
    _sUser.clear();
    _sPass.clear();
    _sDomain.clear();
    _sPort.clear();
    _sPath.clear();
    _sQuery.clear();
    _sRef.clear();
    _sURL.clear();
}

std::string KU_URL::getDefaultPort() const
{
    switch (_iURLType) {
    case HTTPS:
        return "443";
    case FTP:
        return "21";
    default:
        return "80";
    }
}

std::string KU_URL::type2String() const
{
    switch (_iURLType) {
    case HTTPS:
        return "https";
    case FTP:
        return "ftp";
    default:
        return "http";
    }
}

// Works from the outside in: scheme, authority, user info and port, then path, query and fragment.
// "a.com:81/x?k=1#t" has no scheme and so counts as http, with domain a.com, port 81, path /x,
// query k=1 and fragment t. Blank input returns false before clear(), so the earlier contents
// stay.
bool KU_URL::parseURL(const std::string &sURL)
{
    std::string url = KU_Common::trim(sURL, " ");
    if (url.empty()) {
        return false;
    }
    clear();
    size_t skip = 0;
    if (starts_with_nocase(url, "http://")) {
        _iURLType = HTTP;
        skip = 7;
    } else if (starts_with_nocase(url, "https://")) {
        _iURLType = HTTPS;
        skip = 8;
    } else if (starts_with_nocase(url, "ftp://")) {
        _iURLType = FTP;
        skip = 6;
    } else {
        _iURLType = HTTP;
    }
    _sScheme = type2String();

    size_t slash = url.find('/', skip);
    size_t quest = url.find('?', skip);
    size_t hash = url.find('#', skip);
    std::string auth;
    std::string pathPart;
    // npos is the largest size_t, so a missing '/' compares greater than a '?' that is present.
    // "a.com?k=1" therefore lands here and gets "/?k=1", which supplies the slash a path must
    // start with.
    if (quest < slash) {
        auth = url.substr(skip, quest - skip);
        pathPart = "/" + url.substr(quest);
    } else if (hash < slash) {
        auth = url.substr(skip, hash - skip);
        pathPart = "/" + url.substr(hash);
    } else if (slash == std::string::npos) {
        auth = url.substr(skip);
    } else {
        auth = url.substr(skip, slash - skip);
        pathPart = url.substr(slash);
    }

    size_t at = auth.find('@');
    if (at != std::string::npos) {
        std::string user = auth.substr(0, at);
        _sDomain = auth.substr(at + 1);
        size_t colon = user.find(':');
        if (colon != std::string::npos) {
            _sUser = user.substr(0, colon);
            _sPass = user.substr(colon + 1);
        } else {
            _sUser = user;
        }
    } else {
        _sDomain = auth;
    }
    size_t colon = _sDomain.find(':');
    if (colon != std::string::npos) {
        _sPort = _sDomain.substr(colon + 1);
        _sDomain = _sDomain.substr(0, colon);
    } else {
        _sPort = getDefaultPort();
    }

    size_t q = pathPart.find('?');
    if (q != std::string::npos) {
        _sPath = pathPart.substr(0, q);
        _sQuery = pathPart.substr(q + 1);
        size_t h = _sQuery.rfind('#');
        if (h != std::string::npos) {
            _sRef = _sQuery.substr(h + 1);
            _sQuery = _sQuery.substr(0, h);
        }
    } else {
        _sPath = pathPart;
        size_t h = _sPath.rfind('#');
        if (h != std::string::npos) {
            _sRef = _sPath.substr(h + 1);
            _sPath = _sPath.substr(0, h);
        }
    }
    // Happens for a URL that ends after the host; the request line needs at least "/".
    if (_sPath.empty()) {
        _sPath = "/";
    }
    // A blank or control byte in the target would split the request line.
    if (has_control_or_space(_sPath) || has_control_or_space(_sQuery) ||
        has_control_or_space(_sRef)) {
        clear();
        return false;
    }
    toURL();
    // The parts stay filled in when this is false. A host without a dot, such as "localhost", is
    // split normally but still reported as false, so the result alone does not tell whether the
    // members hold a URL.
    return _sDomain.find('.') != std::string::npos;
}

std::string KU_URL::authority() const
{
    std::string s;
    if (!_sUser.empty()) {
        s += _sUser;
        if (!_sPass.empty()) {
            s += ":" + _sPass;
        }
        s += "@";
    }
    s += _sDomain;
    // The port is written only when it differs from the scheme's default, so http URLs with ":80"
    // and without it rebuild to the same text.
    if (_sPort != getDefaultPort()) {
        s += ":" + _sPort;
    }
    return s;
}

std::string KU_URL::getRequest() const
{
    std::string s = _sPath;
    if (!_sQuery.empty()) {
        s += "?" + _sQuery;
    }
    if (!_sRef.empty()) {
        s += "#" + _sRef;
    }
    return s;
}

std::string KU_URL::getRootPath() const
{
    // Ends in a slash, so a path appended to it must come without its leading one, as in
    // buildWithRelativePath().
    return _sScheme + "://" + authority() + "/";
}

std::string KU_URL::getRelativePath() const
{
    size_t pos = _sPath.rfind('/');
    // Keeps the directory with its slash: "/a/b.html" gives "/a/".
    return pos == std::string::npos ? std::string("/") : _sPath.substr(0, pos + 1);
}

std::string KU_URL::toURL()
{
    // _sURL is a copy made from the parts, so whoever changes a part has to call this again, as
    // specialize() does after rewriting _sPath.
    _sURL = _sScheme + "://" + authority() + getRequest();
    return _sURL;
}

// Resolves dot segments in four steps: "./" inside the path, a closing ".", "/../" together with
// the segment before it, and a closing "/..". "/a/./b/../c" first becomes "/a/b/../c" and then
// "/a/c". The order matters, since a "." left between a segment and ".." would be removed in place
// of that segment.
std::string KU_URL::simplePath(const std::string &sPath) const
{
    std::string s = sPath;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find("./", start);
        if (pos == std::string::npos) {
            break;
        }
        // Only a dot that starts a segment counts. In "../" or "a./" the match follows another
        // character, so it is passed over and left in place.
        if (pos == 0 || s[pos - 1] == '/') {
            s.erase(pos, 2);
            start = pos;
        } else {
            start = pos + 1;
        }
    }
    if (s == ".") {
        s.clear();
    } else if (s.size() >= 2 && s.compare(s.size() - 2, 2, "/.") == 0) {
        s.erase(s.size() - 1);
    }
    start = 0;
    for (;;) {
        size_t pos = s.find("/../", start);
        if (pos == std::string::npos) {
            break;
        }
        // Nothing lies above the root, so the ".." simply disappears: "/../x" becomes "/x".
        if (pos == 0) {
            s.erase(0, 3);
            start = 0;
        } else if (pos == 1) {
            // Handled apart because pos - 2 in the next test would wrap when the first segment is
            // a single character.
            s.erase(0, 4);
            start = 0;
        } else if (s.compare(pos - 2, 2, "..") == 0) {
            // In a relative path such as "../../x" the first ".." has no segment to cancel, so
            // both are kept and the search moves past them.
            start = pos + 1;
        } else {
            size_t prev = s.rfind('/', pos - 1);
            if (prev == std::string::npos) {
                s.erase(0, pos + 3);
                start = 0;
            } else {
                // Cuts from the slash before the segment through the "..", and keeps the slash
                // after it. The search resumes on that slash because it may open another "/../":
                // "/a/b/../../c" becomes "/a/../c" and then "/c".
                s.erase(prev, pos + 3 - prev);
                start = prev;
            }
        }
    }
    // A closing "/.." has no slash behind it, so the loop above does not see it. For "/a/b/.." the
    // search from index 3 finds the slash at 2 and leaves "/a/"; for "/.." alone only the "/"
    // remains.
    if (s.size() > 2 && s.compare(s.size() - 3, 3, "/..") == 0) {
        if (!(s.size() >= 5 && s.compare(s.size() - 5, 2, "..") == 0)) {
            size_t p = s.size() > 3 ? s.rfind('/', s.size() - 4) : std::string::npos;
            if (p == std::string::npos) {
                s = s.substr(0, 1);
            } else {
                s = s.substr(0, p + 1);
            }
        }
    }
    return s;
}

void KU_URL::specialize()
{
    _sPath = simplePath(_sPath);
    toURL();
}

// Resolves a reference against this URL. A leading '/' replaces the whole path, a leading '#'
// keeps path and query and changes the fragment, and other text is appended to the current
// directory: with path "/a/b.html", "c.html" gives "/a/c.html". In each case s is built without
// its leading slash.
KU_URL KU_URL::buildWithRelativePath(const std::string &sRelativePath) const
{
    std::string s;
    if (!sRelativePath.empty() && sRelativePath[0] == '/') {
        s = sRelativePath.substr(1);
    } else if (!sRelativePath.empty() && sRelativePath[0] == '#') {
        // Needs a non-empty _sPath, since substr(1) throws std::out_of_range on an empty string; a
        // successful parseURL() leaves at least "/".
        s = _sPath.substr(1);
        if (!_sQuery.empty()) {
            s += "?" + _sQuery;
        }
        s += sRelativePath;
    } else {
        s = getRelativePath().substr(1) + sRelativePath;
    }
    KU_URL url;
    // The slash is added so that simplePath() sees a rooted path and stops ".." at the root, then
    // removed because getRootPath() already ends in one.
    url.parseURL(getRootPath() + simplePath("/" + s).substr(1));
    return url;
}

// ---- message base ----

bool KU_Http::CmpCase::operator()(const std::string &s1, const std::string &s2) const
{
    // Ignores case, so "Host" and "host" are the same key to a container ordered by this.
    return strcasecmp(s1.c_str(), s2.c_str()) < 0;
}

KU_Http::KU_Http() : _headLength(0), _bIsChunked(false)
{
    _headers.insert(std::make_pair(std::string("Connection"), std::string("close")));
}

// Replaces a header of the same name, except Cookie and Set-Cookie, which may occur several times.
// Throws KU_Http_Exception for an empty name, a colon in the name, or a CR, LF or NUL in either
// argument. The explicit lengths 4 and 3 keep the NUL in the character sets, which a plain literal
// would drop.
void KU_Http::setHeader(const std::string &sHeadName, const std::string &sHeadValue)
{
    // A CR or LF would let a value start a header or a body of its own.
    if (sHeadName.empty() ||
        sHeadName.find_first_of(std::string("\r\n:\0", 4)) != std::string::npos ||
        sHeadValue.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        throw KU_Http_Exception("[KU_Http::setHeader] invalid header: " +
                                KU_Common::bin2str(sHeadName.substr(0, 64)));
    }
    if (strcasecmp(sHeadName.c_str(), "SET-COOKIE") != 0 &&
        strcasecmp(sHeadName.c_str(), "COOKIE") != 0) {
        _headers.erase(sHeadName);
    }
    _headers.insert(std::make_pair(sHeadName, sHeadValue));
}

void KU_Http::setHeaderMulti(const http_header_type &header)
{
    for (const auto &kv : header) {
        setHeader(kv.first, kv.second);
    }
}

void KU_Http::eraseHeader(const std::string &sHeadName)
{
    _headers.erase(sHeadName);
}

bool KU_Http::hasHeader(const std::string &sHeadName) const
{
    return _headers.find(sHeadName) != _headers.end();
}

// Gives an empty string both for a missing header and for one with an empty value; hasHeader()
// tells them apart.
std::string KU_Http::getHeader(const std::string &sHeader) const
{
    auto it = _headers.find(sHeader);
    if (it == _headers.end()) {
        return std::string();
    }
    // find() may return any of equal keys; the first in order is wanted.
    return _headers.lower_bound(sHeader)->second;
}

std::vector<std::string> KU_Http::getHeaderMulti(const std::string &sHeadName) const
{
    std::vector<std::string> out;
    auto range = _headers.equal_range(sHeadName);
    for (auto it = range.first; it != range.second; ++it) {
        out.push_back(it->second);
    }
    return out;
}

// A missing header and a value without leading digits both give 0, so a caller that must know
// whether a length was announced has to ask hasHeader() as well.
size_t KU_Http::getContentLength() const
{
    std::string v = getHeader("Content-Length");
    if (v.empty()) {
        return 0;
    }
    return static_cast<size_t>(std::strtoul(v.c_str(), nullptr, 10));
}

void KU_Http::setContentLength(size_t n)
{
    setHeader("Content-Length", KU_Common::tostr(static_cast<unsigned long>(n)));
}

std::string KU_Http::genHeader() const
{
    std::string out;
    for (const auto &kv : _headers) {
        // A header with an empty value stays in the map but is not written out.
        if (!kv.second.empty()) {
            out += kv.first + ": " + kv.second + "\r\n";
        }
    }
    return out;
}

void KU_Http::reset()
{
    _headers.clear();
    // A zero head length is how incrementDecode() knows that the head is still to come, so an
    // object that is used again must pass through here.
    _headLength = 0;
    _content.clear();
    _bIsChunked = false;
}

std::string KU_Http::getLine(const char **ppChar, const char *end)
{
    return getLine(ppChar, end, -1);
}

// Returns one line and moves *ppChar past its terminator, which is a NUL, an LF, or a CR with the
// byte after it. "Host: a\r\nX" returns "Host: a" and leaves the pointer on X. A negative iMaxLen
// means no limit; when a limit stops the loop, the pointer rests on the first unread byte. An
// empty line and the end of the input both give an empty string.
std::string KU_Http::getLine(const char **ppChar, const char *end, int iMaxLen)
{
    std::string line;
    const char *p = *ppChar;
    while (p < end && (iMaxLen < 0 || static_cast<int>(line.size()) < iMaxLen)) {
        char c = *p;
        if (c == '\0' || c == '\n') {
            ++p;
            break;
        }
        if (c == '\r') {
            ++p;
            if (p < end) {
                ++p; // the '\n' (or whatever follows)
            }
            break;
        }
        line += c;
        ++p;
    }
    *ppChar = p;
    return line;
}

// Reads up to and including the blank line and returns the position after it, so the result minus
// begin is the length of the head. Earlier contents of headers are dropped.
const char *KU_Http::parseHeader(const char *begin, const char *end, http_header_type &headers)
{
    headers.clear();
    const char *p = begin;
    while (p < end && *p != '\0') {
        std::string line = getLine(&p, end);
        if (line.empty()) {
            break;
        }
        // Start lines are skipped, so a caller can pass a buffer from its very first byte, as
        // parseRequestHeader() does.
        if (starts_with_nocase(line, "GET ") || starts_with_nocase(line, "POST ") ||
            starts_with_nocase(line, "OPTIONS ") || starts_with_nocase(line, "HEAD ") ||
            starts_with_nocase(line, "HTTP/")) {
            continue;
        }
        // Only the first colon separates name and value, so "Host: a.com:81" keeps its port in the
        // value.
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // Inserts directly instead of through setHeader(), so received lines are not subject to
        // its replacement rule or its exceptions.
        headers.insert(std::make_pair(KU_Common::trim(line.substr(0, colon), " "),
                                      KU_Common::trim(line.substr(colon + 1), " ")));
    }
    return p;
}

const char *KU_Http::parseHeader(const std::string &szBuffer, http_header_type &headers)
{
    return parseHeader(szBuffer.c_str(), szBuffer.c_str() + szBuffer.size(), headers);
}

// ---- request ----

KU_HttpRequest::KU_HttpRequest() : _requestType(REQUEST_GET)
{
    // This also drops the "Connection: close" that the base constructor put in; doRequest() sets
    // it again before sending.
    reset();
    setHeader("User-Agent", "KU_Http");
}

std::string KU_HttpRequest::requestType2str(int iRequestType)
{
    switch (iRequestType) {
    case REQUEST_GET:
        return "GET";
    case REQUEST_POST:
        return "POST";
    case REQUEST_OPTIONS:
        return "OPTIONS";
    case REQUEST_HEAD:
        return "HEAD";
    default:
        return "";
    }
}

void KU_HttpRequest::reset()
{
    KU_Http::reset();
    _httpURL.clear();
}

// bNewHost removes the old Host first, because parseURL() adds one only when none is present.
// Without it, a Host set earlier stays in force even if the new URL names another domain.
void KU_HttpRequest::setRequest(int type, const std::string &sUrl, bool bNewHost)
{
    if (bNewHost) {
        eraseHeader("Host");
    }
    parseURL(sUrl);
    _requestType = type;
    _content.clear();
    // The body was just cleared, so a length left over from an earlier POST would announce bytes
    // that do not follow.
    eraseHeader("Content-Length");
}

void KU_HttpRequest::setGetRequest(const std::string &sUrl, bool bNewHost)
{
    setRequest(REQUEST_GET, sUrl, bNewHost);
}

void KU_HttpRequest::setHeadRequest(const std::string &sUrl, bool bNewHost)
{
    setRequest(REQUEST_HEAD, sUrl, bNewHost);
}

void KU_HttpRequest::setOptionsRequest(const std::string &sUrl, bool bNewHost)
{
    setRequest(REQUEST_OPTIONS, sUrl, bNewHost);
}

void KU_HttpRequest::setPostRequest(const std::string &sUrl, const std::string &sPostBody,
                                    bool bNewHost)
{
    if (bNewHost) {
        eraseHeader("Host");
    }
    parseURL(sUrl);
    _requestType = REQUEST_POST;
    _content = sPostBody;
    setContentLength(_content.size());
}

void KU_HttpRequest::setPostRequest(const std::string &sUrl, const char *sBuffer, size_t iLength,
                                    bool bNewHost)
{
    // sBuffer must not be null even when iLength is 0. The body is taken by length, so it may
    // contain NUL bytes.
    assert(sBuffer != nullptr);
    setPostRequest(sUrl, iLength ? std::string(sBuffer, iLength) : std::string(), bNewHost);
}

void KU_HttpRequest::parseURL(const std::string &sUrl)
{
    _httpURL.parseURL(sUrl);
    // parseURL() also returns false for a host without a dot, so the test here is the domain
    // itself: if it is empty there is nothing to put into Host. A Host set by the caller is kept.
    if (!hasHeader("Host") && !_httpURL.getDomain().empty()) {
        std::string host = _httpURL.getDomain();
        if (!_httpURL.isDefaultPort()) {
            host += ":" + _httpURL.getPort();
        }
        setHeader("Host", host);
    }
}

void KU_HttpRequest::getHostPort(std::string &sDomain, uint32_t &iPort) const
{
    sDomain = _httpURL.getDomain();
    iPort = static_cast<uint32_t>(std::strtoul(_httpURL.getPort().c_str(), nullptr, 10));
}

void KU_HttpRequest::encode(int iRequestType, std::ostream &os)
{
    // Each header from genHeader() ends in CRLF, so the CRLF added here forms the blank line that
    // closes the head.
    os << requestType2str(iRequestType) << " " << _httpURL.getRequest() << " HTTP/1.1\r\n"
       << genHeader() << "\r\n";
}

std::string KU_HttpRequest::encode()
{
    std::ostringstream os;
    switch (_requestType) {
    case REQUEST_POST:
        // Set before the head is written, so the announced length fits the body even if _content
        // changed after setPostRequest().
        setContentLength(_content.size());
        encode(REQUEST_POST, os);
        os << _content;
        break;
    case REQUEST_GET:
    case REQUEST_OPTIONS:
    case REQUEST_HEAD:
        encode(_requestType, os);
        break;
    default:
        break;
    }
    return os.str();
}

void KU_HttpRequest::encode(std::vector<char> &buffer)
{
    std::string s = encode();
    buffer.assign(s.begin(), s.end());
}

// Reads the start line and headers and returns the head length. Throws KU_HttpRequest_Exception
// when the line has fewer than two spaces or an unsupported method. The target is what lies
// between the first and last space: in "GET /x HTTP/1.1" these are at 3 and 6, so two characters
// from index 4 give "/x".
size_t KU_HttpRequest::parseRequestHeader(const char *szBuffer, size_t iLength)
{
    const char *end = szBuffer + iLength;
    const char *p = szBuffer;
    std::string line = getLine(&p, end);
    size_t first = line.find(' ');
    if (first == std::string::npos) {
        throw KU_HttpRequest_Exception(
            "[KU_HttpRequest::parseRequestHeader] http request format error: " + line);
    }
    std::string method = KU_Common::trim(line.substr(0, first), kBlanks);
    if (starts_with_nocase(method, "GET")) {
        _requestType = REQUEST_GET;
    } else if (starts_with_nocase(method, "POST")) {
        _requestType = REQUEST_POST;
    } else if (starts_with_nocase(method, "OPTIONS")) {
        _requestType = REQUEST_OPTIONS;
    } else if (starts_with_nocase(method, "HEAD")) {
        _requestType = REQUEST_HEAD;
    } else {
        throw KU_HttpRequest_Exception(
            "[KU_HttpRequest::parseRequestHeader] http request command error: " + method);
    }
    size_t last = line.rfind(' ');
    if (last == first) {
        throw KU_HttpRequest_Exception(
            "[KU_HttpRequest::parseRequestHeader] http request format error: " + line);
    }
    std::string target = KU_Common::trim(line.substr(first + 1, last - first - 1), kBlanks);
    // The headers have to be read before the URL is built, because a target such as "/x" is
    // completed with the scheme and the Host value.
    const char *after = parseHeader(szBuffer, end, _headers);
    size_t headLength = static_cast<size_t>(after - szBuffer);
    if (!starts_with_nocase(target, "http://") && !starts_with_nocase(target, "https://")) {
        target = "http://" + getHeader("Host") + target;
    }
    _httpURL.parseURL(target);
    return headLength;
}

namespace {
void check_method(const char *sBuffer, size_t iLength)
{
    // Each prefix includes its space, so "GETX" is refused. A buffer too short to hold the method
    // and that space also throws, so enough bytes must have arrived before this is called.
    if (!starts_with_nocase(sBuffer, iLength, "GET ") &&
        !starts_with_nocase(sBuffer, iLength, "POST ") &&
        !starts_with_nocase(sBuffer, iLength, "OPTIONS ") &&
        !starts_with_nocase(sBuffer, iLength, "HEAD ")) {
        throw std::runtime_error("[KU_HttpRequest::checkRequest] protocol not support, only "
                                 "support GET HEAD POST and OPTIONS ");
    }
}
} // namespace

bool KU_HttpRequest::decode(const std::string &sBuffer)
{
    return decode(sBuffer.data(), sBuffer.size());
}

// Decodes from the first byte on each call, so after a false result the caller passes the whole
// buffer again with the new bytes added. An unsupported method or a malformed start line throws
// instead of returning false.
bool KU_HttpRequest::decode(const char *sBuffer, size_t iLength)
{
    assert(sBuffer != nullptr);
    check_method(sBuffer, iLength);
    if (!find_head_end(sBuffer, iLength)) {
        return false;
    }
    _headLength = parseRequestHeader(sBuffer, iLength);
    if (getHeader("Transfer-Encoding") == "chunked") {
        _bIsChunked = true;
        std::string rest(sBuffer + std::min(_headLength, iLength), sBuffer + iLength);
        size_t at = 0;
        // The walk restarts at the first chunk on every call, so chunks stored by an earlier
        // incomplete call have to go or they would appear twice.
        _content.clear();
        for (;;) {
            int r = take_chunk(rest, at, _content);
            if (r == 0) {
                return false;
            }
            setContentLength(_content.size());
            if (r == 2) {
                return true;
            }
        }
    }
    _content.assign(sBuffer + std::min(_headLength, iLength), sBuffer + iLength);
    // True only for an exact fit: with a 50-byte head and a Content-Length of 10, a buffer of 60
    // bytes is complete, while 59 or 61 is not.
    return _headLength + getContentLength() == iLength;
}

// Tells whether the buffer holds a complete request, without storing anything in the object.
// Throws for an unsupported method, like decode().
bool KU_HttpRequest::checkRequest(const char *sBuffer, size_t iLen)
{
    check_method(sBuffer, iLen);
    const char *headEnd = find_head_end(sBuffer, iLen);
    if (!headEnd) {
        return false;
    }
    // The 4 covers the CRLFCRLF itself, so headLength points at the first body byte.
    size_t headLength = static_cast<size_t>(headEnd - sBuffer) + 4;
    const char *p = sBuffer;
    const char *end = headEnd + 4;
    size_t contentLength = 0;
    while (p < end) {
        std::string line = getLine(&p, end);
        if (line.empty()) {
            break;
        }
        if (starts_with_nocase(line, "Content-Length:")) {
            contentLength =
                std::strtoul(KU_Common::trim(line.substr(15), " ").c_str(), nullptr, 10);
            break;
        }
        if (starts_with_nocase(line, "Transfer-Encoding:")) {
            if (KU_Common::trim(line.substr(18), kBlanks) == "chunked") {
                std::string rest(sBuffer + headLength, sBuffer + iLen);
                // take_chunk() needs somewhere to put the data; only its result matters here, and
                // the text is thrown away.
                std::string body;
                size_t at = 0;
                for (;;) {
                    int r = take_chunk(rest, at, body);
                    if (r != 1) {
                        return r == 2;
                    }
                }
            }
            break;
        }
    }
    // Subtracting the head instead of adding the two lengths keeps a huge Content-Length from
    // wrapping. With a 50-byte head and a length of 10, 60 bytes or more are enough.
    return iLen >= headLength && iLen - headLength >= contentLength;
}

std::vector<std::string> KU_HttpRequest::getCookie() const
{
    std::vector<std::string> out;
    for (const auto &kv : _headers) {
        if (kv.first == "Cookie") {
            out.push_back(kv.second);
        }
    }
    return out;
}

// Sends the request over a new connection and reads until the response is complete. Returns 0 on
// success, otherwise the client's code. stHttpRep is reset only after the send succeeded, so a
// failed send leaves its earlier contents in place.
int KU_HttpRequest::doRequest(KU_HttpResponse &stHttpRep, int iTimeout)
{
    // Asks the server to close after answering; that close is what ends a body sent with neither a
    // length nor chunking.
    setHeader("Connection", "close");
    std::string request = encode();
    std::string host;
    uint32_t port = 0;
    getHostPort(host, port);
    KU_TCPClient client(host, static_cast<int>(port), iTimeout);
    int rc = client.send(request.data(), request.size());
    if (rc != 0) {
        return rc;
    }
    stHttpRep.reset();
    std::string buffer;
    char buf[10240];
    for (;;) {
        // recv() takes the capacity in len and leaves the received count there, so it is set
        // afresh each round.
        size_t len = sizeof buf;
        rc = client.recv(buf, len);
        if (rc == 0) {
            buffer.append(buf, len);
            // The decoder removes what it has consumed from buffer, so the next read is appended
            // to the unprocessed rest.
            if (stHttpRep.incrementDecode(buffer)) {
                return 0;
            }
        } else if (rc == KU_CLIENT_PEER_CLOSED) {
            // Only a complete or a close-delimited answer counts as success.
            bool complete = stHttpRep.incrementDecode(buffer);
            // A non-zero head length shows that the head arrived. The close marks the end only
            // where no length was announced and the body is not chunked; a counted or chunked body
            // cut short returns rc.
            bool closeDelimited = stHttpRep.getHeadLength() != 0 && !stHttpRep.isChunked() &&
                                  stHttpRep.getExpectedLength() == -1;
            return (complete || closeDelimited) ? 0 : rc;
        } else {
            return rc;
        }
    }
}

// ---- response ----

void KU_HttpResponse::reset()
{
    KU_Http::reset();
    _status = 200;
    _about = "OK";
    _version = "HTTP/1.1";
    _iTmpContentLength = 0;
}

void KU_HttpResponse::parseResponseHeader(const char *szBuffer, size_t iLength)
{
    const char *end = szBuffer + iLength;
    const char *p = szBuffer;
    std::string line = KU_Common::trim(getLine(&p, end), kBlanks);
    _headerLine = line;
    size_t sp = line.find(' ');
    if (sp == std::string::npos) {
        // A start line without a space carries no status code, so the status becomes 0 and the
        // headers are not read.
        _version = line;
        _status = 0;
        _about.clear();
        return;
    }
    _version = line.substr(0, sp);
    std::string rest = KU_Common::trim(line.substr(sp + 1), kBlanks);
    // atoi stops at the space after the digits. "HTTP/1.1 404 Not Found" leaves "404 Not Found" in
    // rest, giving 404 here and "Not Found" in _about.
    _status = std::atoi(rest.c_str());
    size_t sp2 = rest.find(' ');
    _about =
        sp2 == std::string::npos ? std::string() : KU_Common::trim(rest.substr(sp2 + 1), kBlanks);
    parseHeader(p, end, _headers);
}

// Takes in a response as its bytes arrive; the caller appends to sBuffer and calls again until
// this returns true. The head is parsed once it is complete, and later calls go straight to the
// body because _headLength is then set. The body ends by its last chunk, by the announced length,
// or by the connection closing.
bool KU_HttpResponse::incrementDecode(std::string &sBuffer)
{
    if (_headLength == 0) {
        size_t pos = sBuffer.find("\r\n\r\n");
        if (pos == std::string::npos) {
            return false;
        }
        parseResponseHeader(sBuffer.data(), pos + 4);
        // A 204 has no body by definition, so the head alone completes it.
        if (_status == 204) {
            return true;
        }
        // -1 records that no length was announced, as distinct from a length of 0. The value is
        // saved now because setContentLength() below overwrites the header with the number of
        // bytes received so far.
        _iTmpContentLength =
            hasHeader("Content-Length") ? static_cast<long long>(getContentLength()) : -1;
        _headLength = pos + 4;
        sBuffer.erase(0, _headLength);
        // A redirect with a target counts as complete once its head is in; body bytes already
        // received stay in sBuffer.
        if ((_status == 301 || _status == 302) && !getHeader("Location").empty()) {
            return true;
        }
        _bIsChunked = getHeader("Transfer-Encoding") == "chunked";
        // _content holds the body without chunk framing, so the header would no longer be true if
        // the message were encoded again. _bIsChunked has to be read from it first and carries the
        // fact to later calls.
        eraseHeader("Transfer-Encoding");
    }
    if (_bIsChunked) {
        size_t at = 0;
        for (;;) {
            int r = take_chunk(sBuffer, at, _content);
            if (r == 2) {
                sBuffer.clear();
                setContentLength(_content.size());
                return true;
            }
            if (r == 0) {
                // Drops the chunks already moved to _content and keeps the unfinished one for the
                // next call.
                sBuffer.erase(0, at);
                return false;
            }
            setContentLength(_content.size());
        }
    }
    if (_iTmpContentLength == -1) {
        // A 304 carries no body, so without an announced length there is nothing more to wait for.
        if (_status == 304) {
            return true;
        }
        _content += sBuffer;
        sBuffer.clear();
        setContentLength(_content.size());
        // Nothing in the data marks the end of such a body; doRequest() turns this into success
        // when the peer closes.
        return false;
    }
    _content += sBuffer;
    sBuffer.clear();
    if (_iTmpContentLength == 0) {
        setContentLength(_content.size());
        return true;
    }
    return static_cast<long long>(_content.size()) >= _iTmpContentLength;
}

bool KU_HttpResponse::decode(const std::string &sBuffer)
{
    return decode(sBuffer.data(), sBuffer.size());
}

// One-shot decoding of a buffer that starts at the head. The object has to be freshly reset,
// because incrementDecode() skips the head once _headLength is set and appends to _content.
bool KU_HttpResponse::decode(const char *sBuffer, size_t iLength)
{
    assert(sBuffer != nullptr);
    if (!find_head_end(sBuffer, iLength)) {
        return false;
    }
    // incrementDecode() erases what it consumes, so it gets a copy and the caller's buffer stays
    // intact.
    std::string copy(sBuffer, iLength);
    incrementDecode(copy);
    if ((_iTmpContentLength == 0 || _iTmpContentLength == -1) && !_bIsChunked) {
        return true;
    }
    return iLength >= _headLength + getContentLength();
}

void KU_HttpResponse::setResponse(int status, const std::string &about, const std::string &body)
{
    _status = status;
    _about = about;
    _content = body;
    _headerLine = _version + " " + KU_Common::tostr(_status) + " " + _about;
    setContentLength(_content.size());
}

void KU_HttpResponse::setResponse(int status, const std::string &about, const char *sBuffer,
                                  size_t iLength)
{
    // A null pointer or a zero length gives an empty body.
    setResponse(status, about,
                (sBuffer && iLength) ? std::string(sBuffer, iLength) : std::string());
}

std::string KU_HttpResponse::encode() const
{
    // Writes the headers as they stand. Unlike the request's encode(), this does not recompute
    // Content-Length; setResponse() is what brings it in line with the body.
    return _version + " " + KU_Common::tostr(_status) + " " + _about + "\r\n" + genHeader() +
           "\r\n" + _content;
}

void KU_HttpResponse::encode(std::vector<char> &buffer) const
{
    std::string s = encode();
    buffer.assign(s.begin(), s.end());
}

// ---- cookies ----

bool KU_HttpCookie::fixDomain(const std::string &sDomain, std::string &sFixDomain)
{
    if (sDomain.empty()) {
        return false;
    }
    sFixDomain = sDomain[0] == '.' ? sDomain : "." + sDomain;
    // With the leading dot added, two dots mean at least two labels: "a.com" becomes ".a.com" and
    // passes, while "com" becomes ".com" and is refused, so a cookie cannot cover a whole
    // top-level domain.
    return std::count(sFixDomain.begin(), sFixDomain.end(), '.') >= 2;
}

bool KU_HttpCookie::matchDomain(const std::string &sCookieDomain, const std::string &sDomain)
{
    std::string cd = KU_Common::lower(sCookieDomain);
    if (cd.empty() || cd[0] != '.') {
        cd = "." + cd;
    }
    if (cd.find('.', 1) == std::string::npos) {
        return false;
    }
    std::string host = KU_Common::lower(sDomain);
    if (host.size() >= cd.size() && host.compare(host.size() - cd.size(), cd.size(), cd) == 0) {
        return true;
    }
    return host == cd.substr(1);
}

bool KU_HttpCookie::matchPath(const std::string &sCookiePath, const std::string &sPath)
{
    if (sCookiePath.empty() || sPath.empty()) {
        return false;
    }
    // Closing both paths with a slash makes the prefix end at a segment boundary: "/a" matches
    // "/a" and "/a/b" but not "/ab".
    std::string cp = sCookiePath[sCookiePath.size() - 1] == '/' ? sCookiePath : sCookiePath + "/";
    std::string up = sPath[sPath.size() - 1] == '/' ? sPath : sPath + "/";
    return up.compare(0, cp.size(), cp) == 0;
}

bool KU_HttpCookie::isCookieMatch(const Cookie &cookie, const KU_URL &tURL) const
{
    return matchDomain(cookie._domain, tURL.getDomain()) &&
           matchPath(cookie._path, tURL.getPath()) &&
           (!cookie._isSecure || tURL.getType() == KU_URL::HTTPS);
}

bool KU_HttpCookie::isCookieExpires(const Cookie &cookie) const
{
    // An expiry of 0 marks a session cookie, which does not run out by time.
    return cookie._expires != 0 && cookie._expires < time(nullptr);
}

// Turns each value into one Cookie: known attributes fill its fields and other names go into
// _data. A missing domain or path is taken from the response URL. A cookie whose domain or path
// does not fit that URL is dropped, and the rest go to addCookie(const Cookie &).
void KU_HttpCookie::addCookie(const std::string &sCookieRspURL,
                              const std::vector<std::string> &vCookies)
{
    KU_URL url;
    url.parseURL(sCookieRspURL);
    for (const std::string &value : vCookies) {
        Cookie c;
        for (const std::string &piece : KU_Common::sepstr(value, ";", false)) {
            std::string key;
            std::string val;
            size_t eq = piece.find('=');
            if (eq != std::string::npos) {
                key = KU_Common::trim(piece.substr(0, eq), " ");
                val = KU_Common::trim(piece.substr(eq + 1), kBlanks);
            } else {
                key = KU_Common::trim(piece, kBlanks);
            }
            if (strcasecmp(key.c_str(), "secure") == 0) {
                c._isSecure = true;
            } else if (strcasecmp(key.c_str(), "expires") == 0) {
                std::replace(val.begin(), val.end(), '-', ' ');
                // Recognises the form with a two-digit year, which sits at index 12 between the
                // blanks at 11 and 14. Years 69 to 99 get "19" in front and the others "20", so 94
                // becomes 1994 and 21 becomes 2021.
                if (val.size() == 27 && val[11] == ' ' && val[14] == ' ') {
                    int yy = std::atoi(val.substr(12, 2).c_str());
                    val.insert(12, yy >= 69 && yy <= 99 ? "19" : "20");
                }
                struct tm tt;
                std::memset(&tt, 0, sizeof tt);
                if (KU_Common::strgmt2tm(val, tt) == 0) {
                    // timegm() reads the fields as UTC; mktime() would shift the expiry by the
                    // local time zone.
                    c._expires = timegm(&tt);
                }
            } else if (strcasecmp(key.c_str(), "path") == 0) {
                c._path = val;
            } else if (strcasecmp(key.c_str(), "domain") == 0) {
                c._domain = val;
            } else if (strcasecmp(key.c_str(), "httponly") == 0) {
                // not kept
            } else {
                c._data.insert(std::make_pair(key, val));
            }
        }
        if (c._domain.empty()) {
            c._domain = KU_Common::lower(url.getDomain());
        }
        std::string fixed;
        // fixDomain() has to come first, since it supplies the dotted form that is compared with
        // the responding host and then stored.
        if (!fixDomain(c._domain, fixed) || !matchDomain(fixed, url.getDomain())) {
            continue;
        }
        c._domain = fixed;
        if (c._path.empty()) {
            std::string p = url.getPath();
            // Keeps the directory of the request path: for "/a/b" the last slash is at 2, which
            // leaves "/a/".
            c._path = p.substr(0, p.rfind('/') + 1);
        }
        if (!matchPath(c._path, url.getPath())) {
            continue;
        }
        addCookie(c);
    }
}

// Stores one record and tidies the list in the same walk by dropping expired ones. A stored record
// with the same domain, path, secure flag and expiry is folded into the new one and removed. A
// record without a usable domain or path is ignored.
void KU_HttpCookie::addCookie(const Cookie &cookie)
{
    Cookie c = cookie;
    std::string fixed;
    if (!fixDomain(c._domain, fixed) || c._path.empty()) {
        return;
    }
    c._domain = fixed;
    for (auto it = _cookies.begin(); it != _cookies.end();) {
        if (isCookieExpires(*it)) {
            it = _cookies.erase(it);
            // erase() already returned the next element, so the ++it at the bottom must not run as
            // well.
            continue;
        }
        if (strcasecmp(it->_domain.c_str(), c._domain.c_str()) == 0 && it->_path == c._path &&
            it->_isSecure == c._isSecure) {
            if (it->_expires == c._expires) {
                for (const auto &kv : it->_data) {
                    c._data.insert(kv);
                }
                it = _cookies.erase(it);
                continue;
            }
            if (!c._data.empty()) {
                // The records differ in expiry and so stay separate, but the name being set now is
                // taken out of the old one so that its former value is not sent along.
                it->_data.erase(c._data.begin()->first);
            }
        }
        ++it;
    }
    _cookies.push_back(c);
}

void KU_HttpCookie::addCookie(const std::list<Cookie> &cookie)
{
    for (const Cookie &c : cookie) {
        addCookie(c);
    }
}

// Besides collecting matches, this removes expired cookies from the store, so a lookup changes the
// object.
void KU_HttpCookie::getCookieForURL(const std::string &sReqURL, std::list<Cookie> &cookies)
{
    KU_URL url;
    url.parseURL(sReqURL);
    cookies.clear();
    for (auto it = _cookies.begin(); it != _cookies.end();) {
        if (isCookieExpires(*it)) {
            it = _cookies.erase(it);
            continue;
        }
        if (isCookieMatch(*it, url)) {
            cookies.push_back(*it);
        }
        ++it;
    }
}

void KU_HttpCookie::getCookieForURL(const std::string &sReqURL, std::string &sCookie)
{
    std::list<Cookie> cookies;
    getCookieForURL(sReqURL, cookies);
    sCookie.clear();
    for (const Cookie &c : cookies) {
        for (const auto &kv : c._data) {
            // Lower-cased only for the comparison: a value of "null" or "deleted" in either case
            // counts as removed and is not sent, while other values go out unchanged.
            std::string v = KU_Common::lower(kv.second);
            if (kv.first.empty() || kv.second.empty() || v == "null" || v == "deleted") {
                continue;
            }
            sCookie += kv.first + "=" + kv.second + "; ";
        }
    }
    if (sCookie.size() > 1) {
        // Each pair was written with "; " behind it, so the last two characters go: "a=1; b=2; "
        // becomes "a=1; b=2".
        sCookie.erase(sCookie.size() - 2);
    }
}

void KU_HttpCookie::deleteExpires(time_t, bool bErase)
{
    for (auto it = _cookies.begin(); it != _cookies.end();) {
        // bErase also removes session cookies, the ones with an expiry of 0; otherwise they stay.
        if (isCookieExpires(*it) || (bErase && it->_expires == 0)) {
            it = _cookies.erase(it);
        } else {
            ++it;
        }
    }
}

std::list<KU_HttpCookie::Cookie> KU_HttpCookie::getAllCookie()
{
    // Expired cookies leave the store first, so the returned copy holds none that had run out by
    // then.
    deleteExpires(time(nullptr), false);
    return _cookies;
}

std::list<KU_HttpCookie::Cookie> KU_HttpCookie::getSerializeCookie(time_t)
{
    deleteExpires(time(nullptr), false);
    std::list<Cookie> out;
    for (const Cookie &c : _cookies) {
        // Session cookies are left out, as they are not meant to outlive the session; only those
        // with a set expiry are returned for saving.
        if (c._expires != 0) {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace qif
