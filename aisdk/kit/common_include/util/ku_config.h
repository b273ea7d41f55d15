// The kit's configuration text: nested <name> ... </name> blocks holding
// key=value lines, addressed by paths like "/a/b<key>".
#pragma once

#include <istream>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "util/KU_Exception.h"

namespace qif {

// One node of the configuration tree, with its own values and its child blocks by name. Children
// are raw pointers, so copying and assignment are declared by hand; the default ones would leave
// two nodes pointing at the same children.
class KU_ConfigDomain {
  public:
    // A path taken apart: "/a/b<key>" has the block names a and b, and the parameter key.
    struct DomainPath {
        std::vector<std::string> _domains;
        std::string _param;
    };

    explicit KU_ConfigDomain(const std::string &sLine);
    ~KU_ConfigDomain();
    KU_ConfigDomain(const KU_ConfigDomain &tcd);
    KU_ConfigDomain &operator=(const KU_ConfigDomain &tcd);

    static DomainPath parseDomainName(const std::string &path, bool bWithParam);
    static std::string parse(const std::string &s);
    static std::string reverse_parse(const std::string &s);

    KU_ConfigDomain *addSubDomain(const std::string &name);
    // Taking a range instead of a vector lets a walk pass on the rest of a path without copying
    // it. Both iterators must come from the same vector. The result points into the tree and is of
    // no use once that node is destroyed.
    KU_ConfigDomain *getSubTcConfigDomain(std::vector<std::string>::const_iterator itBegin,
                                          std::vector<std::string>::const_iterator itEnd);
    const KU_ConfigDomain *
    getSubTcConfigDomain(std::vector<std::string>::const_iterator itBegin,
                         std::vector<std::string>::const_iterator itEnd) const;

    std::string getParamValue(const std::string &name) const;
    // A reference to the live map: later changes to this node show through it, and it ends with
    // the node. getParamValue() returns a copy instead.
    const std::map<std::string, std::string> &getParamMap() const { return _param; }
    // Only the map is const; the nodes its pointers lead to can still be changed.
    const std::map<std::string, KU_ConfigDomain *> &getDomainMap() const { return _subdomain; }
    void setParamValue(const std::string &sLine);
    void insertParamValue(const std::map<std::string, std::string> &m);

    std::string getName() const { return _name; }
    // Changes this node alone. A parent's map key for it stays as it was.
    void setName(const std::string &name) { _name = name; }
    std::vector<std::string> getKey() const { return _key; }
    std::vector<std::string> getSubDomain() const { return _domain; }
    std::vector<std::string> getLine() const { return _line; }

    std::string tostr(int i) const;
    void destroy();

  private:
    std::string _name;
    // A map iterates in key order, so b=1 followed by a=2 comes out with a first; only a vector
    // such as _key can hold another order.
    std::map<std::string, std::string> _param;
    std::vector<std::string> _key;
    std::map<std::string, KU_ConfigDomain *> _subdomain;
    std::vector<std::string> _domain;
    std::vector<std::string> _line;
};

class KU_Config {
  public:
    // KU_ConfigDomain has no default constructor, so this one must give _root its line.
    KU_Config();

    void parseFile(const std::string &sFileName);
    void parseString(const std::string &buffer);
    void parse(std::istream &is);

    std::string operator[](const std::string &sName);
    std::string get(const std::string &sName, const std::string &sDefault = "");

    std::map<std::string, std::string> getDomainMap(const std::string &path);
    // The bool leaves room for an outcome apart from the map, which the form returning only a map
    // cannot express.
    bool getDomainMap(const std::string &path, std::map<std::string, std::string> &m);
    std::vector<std::string> getDomainVector(const std::string &path);
    bool getDomainVector(const std::string &path, std::vector<std::string> &v);
    std::vector<std::string> getDomainKey(const std::string &path);
    std::vector<std::string> getDomainLine(const std::string &path);

    int insertDomain(const std::string &sCurDomain, const std::string &sAddDomain, bool bCreate);
    int insertDomainParam(const std::string &sCurDomain,
                          const std::map<std::string, std::string> &m, bool bCreate);

    void joinConfig(const KU_Config &cf, bool bUpdate);
    std::string tostr() const;

  private:
    KU_ConfigDomain *searchTcConfigDomain(const std::vector<std::string> &domains);
    const KU_ConfigDomain *searchTcConfigDomain(const std::vector<std::string> &domains) const;
    KU_ConfigDomain *createDomainPath(const std::string &sCurDomain, bool bCreate);

    // Held by value, so copying a KU_Config goes through KU_ConfigDomain's own copy operations.
    KU_ConfigDomain _root;
};

} // namespace qif
