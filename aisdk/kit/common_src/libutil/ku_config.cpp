/*
 * Reads, queries, edits and writes configuration text made of nested <name> blocks with key=value
 * lines. KU_Config holds an unnamed root KU_ConfigDomain; each domain owns its children through
 * raw pointers and keeps separate lists that remember the order of keys and blocks. Parsing fills
 * the tree line by line, lookups split a path such as /a/b<key> and walk down from the root, and
 * tostr writes the tree back with escapes. Parsing again, also through joinConfig, destroys the
 * old tree, so domain pointers obtained earlier become invalid.
 */
#include "util/ku_config.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "util/ku_common.h"

namespace qif {

namespace {
const char kBlanks[] = " \r\n\t";
}

KU_ConfigDomain::KU_ConfigDomain(const std::string &sLine) : _name(KU_Common::trim(sLine, kBlanks))
{
}

KU_ConfigDomain::~KU_ConfigDomain()
{
    destroy();
}

KU_ConfigDomain::KU_ConfigDomain(const KU_ConfigDomain &tcd)
{
    *this = tcd;
}

// Copies deeply: each child is cloned by the copy constructor, which comes back here for its own
// children. Sharing the pointers would make both trees delete the same blocks.
KU_ConfigDomain &KU_ConfigDomain::operator=(const KU_ConfigDomain &tcd)
{
    if (this != &tcd) {
        destroy();
        _name = tcd._name;
        _param = tcd._param;
        _key = tcd._key;
        _domain = tcd._domain;
        _line = tcd._line;
        for (const auto &kv : tcd._subdomain) {
            _subdomain[kv.first] = new KU_ConfigDomain(*kv.second);
        }
    }
    return *this;
}

// Deletes the children, whose destructors do the same for theirs, and empties the lists. _name
// stays, so the root can be filled again.
void KU_ConfigDomain::destroy()
{
    for (auto &kv : _subdomain) {
        delete kv.second;
    }
    _subdomain.clear();
    _param.clear();
    _key.clear();
    _domain.clear();
    _line.clear();
}

// Splits a path into block names and, with bWithParam, the key between '<' and '>'. "/a/b<c>" has
// '<' at 4 and '>' at 6, giving "c" and the names "a" and "b". Malformed paths throw.
KU_ConfigDomain::DomainPath KU_ConfigDomain::parseDomainName(const std::string &path,
                                                             bool bWithParam)
{
    DomainPath dp;
    std::string domains = path;
    if (bWithParam) {
        std::string::size_type lt = path.find('<');
        if (lt == std::string::npos) {
            throw KU_Config_Exception("[KU_Config::parseDomainName] : param path '" + path +
                                      "' is invalid!");
        }
        // This check must precede the substr below: it rules out a '<' at position 0, where lt - 1
        // would wrap.
        if (path.empty() || path[0] != '/') {
            throw KU_Config_Exception("[KU_Config::parseDomainName] : param path '" + path +
                                      "' must start with '/'!");
        }
        std::string::size_type gt = path.find('>', lt);
        if (gt == std::string::npos) {
            throw KU_Config_Exception("[KU_Config::parseDomainName] : param path '" + path +
                                      "' is invalid!");
        }
        dp._param = path.substr(lt + 1, gt - lt - 1);
        domains = path.substr(1, lt - 1);
    } else {
        if (path.empty() || path[0] != '/') {
            throw KU_Config_Exception("[KU_Config::parseDomainName] : param path '" + path +
                                      "' must start with '/'!");
        }
        domains = path.substr(1);
    }
    // Empty pieces are dropped, so "/a//b/" equals "/a/b" and "/" gives no names, which means the
    // root.
    dp._domains = KU_Common::sepstr(domains, "/", false);
    return dp;
}

// Resolves the escapes for '=', backslash, newline, carriage return and tab. An unknown escape or
// a lone backslash at the end throws instead of being kept as text.
std::string KU_ConfigDomain::parse(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (std::string::size_type i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (i + 1 == s.size()) {
            throw KU_Config_Exception("[KU_ConfigDomain::parse] '" + s +
                                      "' is invalid, '\\' couldn't be parse!");
        }
        char c = s[++i];
        switch (c) {
        case '=':
        case '\\':
            out += c;
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        default:
            throw KU_Config_Exception("[KU_ConfigDomain::parse] '" + s + "' is invalid, '\\" +
                                      std::string(1, c) + "' couldn't be parse!");
        }
    }
    return out;
}

// Writes what parse reads back. Angle brackets have no escape, so a name, key or value that
// contains one makes the whole output throw.
std::string KU_ConfigDomain::reverse_parse(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '<':
        case '>':
            throw KU_Config_Exception("[KU_ConfigDomain::reverse_parse] '" + s +
                                      "' is invalid, couldn't be parse!");
        case '=':
            out += "\\=";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Returns the existing child when the name is known, so a block that appears twice in the text is
// merged into one. The child belongs to this domain; callers must not delete it.
KU_ConfigDomain *KU_ConfigDomain::addSubDomain(const std::string &name)
{
    auto it = _subdomain.find(name);
    if (it != _subdomain.end()) {
        return it->second;
    }
    // Remembers the order of creation, which tostr follows when writing.
    _domain.push_back(name);
    KU_ConfigDomain *child = new KU_ConfigDomain(name);
    _subdomain[name] = child;
    return child;
}

// Walks down one name per call. An empty range yields this domain itself, and the first missing
// name yields nullptr.
KU_ConfigDomain *
KU_ConfigDomain::getSubTcConfigDomain(std::vector<std::string>::const_iterator itBegin,
                                      std::vector<std::string>::const_iterator itEnd)
{
    if (itBegin == itEnd) {
        return this;
    }
    auto it = _subdomain.find(*itBegin);
    if (it == _subdomain.end()) {
        return nullptr;
    }
    return it->second->getSubTcConfigDomain(itBegin + 1, itEnd);
}

const KU_ConfigDomain *
KU_ConfigDomain::getSubTcConfigDomain(std::vector<std::string>::const_iterator itBegin,
                                      std::vector<std::string>::const_iterator itEnd) const
{
    // Casting const away is sound here because the lookup changes nothing.
    return const_cast<KU_ConfigDomain *>(this)->getSubTcConfigDomain(itBegin, itEnd);
}

std::string KU_ConfigDomain::getParamValue(const std::string &name) const
{
    auto it = _param.find(name);
    if (it == _param.end()) {
        // KU_Config::get catches this exception type to fall back to its default, so the type
        // matters to callers.
        throw KU_ConfigNoParam_Exception("[KU_ConfigDomain::getParamValue] param '" + name +
                                         "' not exits!");
    }
    return it->second;
}

// Stores one line, both raw in _line and split into key and value. A line without a separating '='
// becomes a key with an empty value, and a repeated key takes the newer value.
void KU_ConfigDomain::setParamValue(const std::string &sLine)
{
    _line.push_back(sLine);
    std::string key;
    std::string value;
    std::string::size_type pos = 0;
    for (;;) {
        pos = sLine.find('=', pos);
        // Stops at the first '=' with no backslash before it. In "a\=b=c" the one at 2 is skipped
        // and the one at 4 splits the line, giving the key "a=b" and the value "c".
        if (pos == std::string::npos || pos == 0 || sLine[pos - 1] != '\\') {
            break;
        }
        ++pos;
    }
    if (pos != std::string::npos) {
        // Unescaping comes after the split and the trim, so an escaped '=' or tab inside the text
        // is kept as content.
        key = parse(KU_Common::trim(sLine.substr(0, pos), kBlanks));
        if (pos + 1 < sLine.size()) {
            value = parse(KU_Common::trim(sLine.substr(pos + 1), kBlanks));
        }
    } else {
        key = sLine;
    }
    _param[key] = value;
    // A repeated key moves to the end, so _key lists it once, at its latest position.
    for (auto it = _key.begin(); it != _key.end(); ++it) {
        if (*it == key) {
            _key.erase(it);
            break;
        }
    }
    _key.push_back(key);
}

// Adds only keys that are not there yet; existing values win. The raw lines in _line are not
// extended.
void KU_ConfigDomain::insertParamValue(const std::map<std::string, std::string> &m)
{
    for (const auto &kv : m) {
        if (_param.insert(kv).second) {
            _key.push_back(kv.first);
        }
    }
}

// Writes this block indented by i tabs, its parameters one tab deeper and before the child blocks.
// A key with an empty value is written without '='. A negative i counts as 0.
std::string KU_ConfigDomain::tostr(int i) const
{
    std::string tabs(static_cast<size_t>(i < 0 ? 0 : i), '\t');
    std::ostringstream out;
    out << tabs << "<" << reverse_parse(_name) << ">\n";
    for (const std::string &key : _key) {
        auto it = _param.find(key);
        out << "\t" << tabs << reverse_parse(key);
        if (it != _param.end() && !it->second.empty()) {
            out << "=" << reverse_parse(it->second);
        }
        out << "\n";
    }
    for (const std::string &name : _domain) {
        auto it = _subdomain.find(name);
        if (it != _subdomain.end()) {
            out << it->second->tostr(i + 1);
        }
    }
    out << tabs << "</" << reverse_parse(_name) << ">\n";
    return out.str();
}

KU_Config::KU_Config() : _root("") {}

void KU_Config::parseFile(const std::string &sFileName)
{
    if (sFileName.empty()) {
        throw KU_Config_Exception("[KU_Config::parseFile]:file name is empty");
    }
    std::ifstream in(sFileName.c_str());
    if (!in) {
        // errno is passed on so the caller can learn why opening failed.
        throw KU_Config_Exception("[KU_Config::parseFile]:fopen fail: " + sFileName, errno);
    }
    parse(in);
}

void KU_Config::parseString(const std::string &buffer)
{
    std::istringstream in(buffer);
    parse(in);
}

// Rebuilds the tree from the stream. The old content goes first, so after an exception the tree
// holds only what was read up to the error. Blank lines and lines starting with '#' are skipped,
// and text after the '>' of a tag is ignored.
void KU_Config::parse(std::istream &is)
{
    _root.destroy();
    // The last entry is the block now open, with the root at the bottom. Children live on the
    // heap, so these pointers stay valid as the tree grows.
    std::vector<KU_ConfigDomain *> stack;
    stack.push_back(&_root);
    std::string line;
    while (std::getline(is, line)) {
        line = KU_Common::trim(line, kBlanks);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '<') {
            std::string::size_type gt = line.find('>');
            if (gt == std::string::npos) {
                throw KU_Config_Exception("[KU_Config::parse]:parse error! line : " + line);
            }
            if (line.size() > 1 && line[1] == '/') {
                // In "</a>" the '>' is at 3, so one character from position 2 is the name. It must
                // equal that of the innermost open block, which enforces proper nesting.
                std::string name = line.substr(2, gt - 2);
                if (stack.back()->getName() != name) {
                    throw KU_Config_Exception("[KU_Config::parse]:parse error! <" +
                                              stack.back()->getName() + "> hasn't match <" + name +
                                              ">.");
                }
                // "</>" would close the unnamed root and leave later lines no block.
                if (stack.size() <= 1) {
                    throw KU_Config_Exception("[KU_Config::parse]:parse error! <" + name +
                                              "> hasn't matched domain.");
                }
                stack.pop_back();
            } else {
                std::string name = line.substr(1, gt - 1);
                stack.push_back(stack.back()->addSubDomain(name));
            }
        } else {
            stack.back()->setParamValue(line);
        }
    }
    // Anything above the root here is a block that was opened and never closed.
    if (stack.size() != 1) {
        throw KU_Config_Exception("[KU_Config::parse]:parse error : hasn't match");
    }
}

KU_ConfigDomain *KU_Config::searchTcConfigDomain(const std::vector<std::string> &domains)
{
    return _root.getSubTcConfigDomain(domains.begin(), domains.end());
}

const KU_ConfigDomain *
KU_Config::searchTcConfigDomain(const std::vector<std::string> &domains) const
{
    return _root.getSubTcConfigDomain(domains.begin(), domains.end());
}

// Throws when the block or the key is missing; get is the variant with a default.
std::string KU_Config::operator[](const std::string &sName)
{
    KU_ConfigDomain::DomainPath dp = KU_ConfigDomain::parseDomainName(sName, true);
    KU_ConfigDomain *domain = searchTcConfigDomain(dp._domains);
    if (domain == nullptr) {
        throw KU_ConfigNoParam_Exception("[KU_Config::operator[]] path '" + sName + "' not exits!");
    }
    return domain->getParamValue(dp._param);
}

std::string KU_Config::get(const std::string &sName, const std::string &sDefault)
{
    // Parsed outside the try block, so only a missing block or key gives the default, while a
    // malformed path still throws.
    KU_ConfigDomain::DomainPath dp = KU_ConfigDomain::parseDomainName(sName, true);
    try {
        KU_ConfigDomain *domain = searchTcConfigDomain(dp._domains);
        if (domain == nullptr) {
            throw KU_ConfigNoParam_Exception("[KU_Config::get] path '" + sName + "' not exits!");
        }
        return domain->getParamValue(dp._param);
    } catch (const KU_ConfigNoParam_Exception &) {
        return sDefault;
    }
}

// Replaces m with the block's parameters, or returns false and leaves m untouched when the block
// does not exist.
bool KU_Config::getDomainMap(const std::string &path, std::map<std::string, std::string> &m)
{
    KU_ConfigDomain::DomainPath dp = KU_ConfigDomain::parseDomainName(path, false);
    KU_ConfigDomain *domain = searchTcConfigDomain(dp._domains);
    if (domain == nullptr) {
        return false;
    }
    m = domain->getParamMap();
    return true;
}

std::map<std::string, std::string> KU_Config::getDomainMap(const std::string &path)
{
    std::map<std::string, std::string> m;
    getDomainMap(path, m);
    return m;
}

// Lists the names of the direct child blocks. An existing block returns true even without
// children; the root, which is always found, returns false when it has none.
bool KU_Config::getDomainVector(const std::string &path, std::vector<std::string> &v)
{
    KU_ConfigDomain::DomainPath dp = KU_ConfigDomain::parseDomainName(path, false);
    KU_ConfigDomain *domain = searchTcConfigDomain(dp._domains);
    if (domain == nullptr) {
        return false;
    }
    v = domain->getSubDomain();
    if (dp._domains.empty()) {
        return !v.empty();
    }
    return true;
}

std::vector<std::string> KU_Config::getDomainVector(const std::string &path)
{
    std::vector<std::string> v;
    getDomainVector(path, v);
    return v;
}

// An unknown block and one without parameters both give an empty list.
std::vector<std::string> KU_Config::getDomainKey(const std::string &path)
{
    KU_ConfigDomain::DomainPath dp = KU_ConfigDomain::parseDomainName(path, false);
    KU_ConfigDomain *domain = searchTcConfigDomain(dp._domains);
    return domain ? domain->getKey() : std::vector<std::string>();
}

std::vector<std::string> KU_Config::getDomainLine(const std::string &path)
{
    KU_ConfigDomain::DomainPath dp = KU_ConfigDomain::parseDomainName(path, false);
    KU_ConfigDomain *domain = searchTcConfigDomain(dp._domains);
    return domain ? domain->getLine() : std::vector<std::string>();
}

// Finds the block, or with bCreate builds the missing part of the path. Without bCreate a missing
// block gives nullptr. The tree keeps ownership.
KU_ConfigDomain *KU_Config::createDomainPath(const std::string &sCurDomain, bool bCreate)
{
    KU_ConfigDomain::DomainPath dp = KU_ConfigDomain::parseDomainName(sCurDomain, false);
    KU_ConfigDomain *domain = searchTcConfigDomain(dp._domains);
    if (domain != nullptr || !bCreate) {
        return domain;
    }
    // Starting again from the root is harmless, since addSubDomain returns the levels that already
    // exist.
    domain = &_root;
    for (const std::string &name : dp._domains) {
        domain = domain->addSubDomain(name);
    }
    return domain;
}

// Returns 0 also when the new block already existed, and -1 only when sCurDomain is missing and
// bCreate is false.
int KU_Config::insertDomain(const std::string &sCurDomain, const std::string &sAddDomain,
                            bool bCreate)
{
    KU_ConfigDomain *domain = createDomainPath(sCurDomain, bCreate);
    if (domain == nullptr) {
        return -1;
    }
    domain->addSubDomain(sAddDomain);
    return 0;
}

int KU_Config::insertDomainParam(const std::string &sCurDomain,
                                 const std::map<std::string, std::string> &m, bool bCreate)
{
    KU_ConfigDomain *domain = createDomainPath(sCurDomain, bCreate);
    if (domain == nullptr) {
        return -1;
    }
    domain->insertParamValue(m);
    return 0;
}

// Merges by parsing both texts in sequence, where the later one wins for equal keys. With x=1 here
// and x=2 in cf in the same block, bUpdate gives 2, otherwise 1.
void KU_Config::joinConfig(const KU_Config &cf, bool bUpdate)
{
    std::string text = bUpdate ? tostr() + cf.tostr() : cf.tostr() + tostr();
    // The text must be complete by now, because parsing destroys the tree it came from.
    parseString(text);
}

std::string KU_Config::tostr() const
{
    std::string out;
    // The root has no name and no tags in the text, so output starts with its child blocks at
    // depth 0.
    for (const auto &kv : _root.getDomainMap()) {
        out += kv.second->tostr(0);
    }
    return out;
}

} // namespace qif
