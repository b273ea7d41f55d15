// 32-bit builds must stat and list files whose inode numbers or sizes need 64 bits.
#define _FILE_OFFSET_BITS 64

#include "util/ku_file.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/ku_common.h"

namespace qif {

// The slash itself is dropped: "/a/b.txt" gives "b.txt", a text without a slash comes back whole,
// and "/a/b/" gives an empty string.
std::string KU_File::extractFileName(const std::string &sFullFileName)
{
    std::string::size_type pos = sFullFileName.rfind('/');
    return pos == std::string::npos ? sFullFileName : sFullFileName.substr(pos + 1);
}

// The trailing slash is kept, so this result followed by extractFileName's gives a usable path
// again. "/x" gives "/", and a bare name gives "./".
std::string KU_File::extractFilePath(const std::string &sFullFileName)
{
    std::string::size_type pos = sFullFileName.rfind('/');
    return pos == std::string::npos ? std::string("./") : sFullFileName.substr(0, pos + 1);
}

// Returns the text after the last dot, without the dot: "a.tar.gz" gives "gz". No dot and a dot at
// the very end both give an empty string.
std::string KU_File::extractFileExt(const std::string &sFullFileName)
{
    std::string::size_type pos = sFullFileName.rfind('.');
    return pos == std::string::npos ? std::string() : sFullFileName.substr(pos + 1);
}

std::string KU_File::excludeFileExt(const std::string &sFullFileName)
{
    std::string::size_type pos = sFullFileName.rfind('.');
    return pos == std::string::npos ? sFullFileName : sFullFileName.substr(0, pos);
}

// sExt is passed without its dot. A name that had no extension gains one: "a" with "txt" becomes
// "a.txt".
std::string KU_File::replaceFileExt(const std::string &sFullFileName, const std::string &sExt)
{
    return excludeFileExt(sFullFileName) + "." + sExt;
}

std::string KU_File::extractUrlFilePath(const std::string &sUrl)
{
    static const std::string scheme = "http://";
    std::string::size_type start = 0;
    std::string::size_type hit = KU_Common::lower(sUrl).find(scheme);
    if (hit != std::string::npos) {
        start = hit == 0 ? scheme.size() : hit;
    }
    std::string::size_type slash = sUrl.find('/', start);
    if (slash == std::string::npos) {
        return sUrl;
    }
    if (slash + 1 == sUrl.size()) {
        return std::string();
    }
    return sUrl.substr(slash + 1);
}

// lstat judges a symbolic link as a link, so a link to a folder does not match S_IFDIR. The
// recursive methods below depend on this to stay out of linked folders.
bool KU_File::isFileExist(const std::string &sFullFileName, mode_t iFileType)
{
    struct stat st;
    if (lstat(sFullFileName.c_str(), &st) != 0) {
        return false;
    }
    // S_IFMT strips the permission bits on both sides, leaving only the file type to compare.
    return (st.st_mode & S_IFMT) == (iFileType & S_IFMT);
}

// Unlike isFileExist, this follows links: a link to a folder counts as a folder, and a dangling
// link as absent.
bool KU_File::isFileExistEx(const std::string &sFullFileName, mode_t iFileType)
{
    struct stat st;
    if (stat(sFullFileName.c_str(), &st) != 0) {
        return false;
    }
    return (st.st_mode & S_IFMT) == (iFileType & S_IFMT);
}

bool KU_File::isAbsolute(const std::string &sFullFileName)
{
    std::string::size_type pos = sFullFileName.find_first_not_of(" \t\r\n");
    return pos != std::string::npos && sFullFileName[pos] == '/';
}

// Works on the text alone and never looks at the disk. A ".." is resolved only at the root;
// "a/../b" stays as it is, since "a" might be a link.
std::string KU_File::simplifyDirectory(const std::string &path)
{
    std::string result = path;
    std::string::size_type pos;
    // One slash goes per pass and the search restarts, so a run such as "///" shrinks to "/".
    while ((pos = result.find("//")) != std::string::npos) {
        result.erase(pos, 1);
    }
    while ((pos = result.find("/./")) != std::string::npos) {
        result.erase(pos, 2);
    }
    // The root is its own parent: "/../../a" becomes "/../a", then "/a".
    while (result.compare(0, 4, "/../") == 0) {
        result.erase(0, 3);
    }
    // Must come before the next step, which would cut "/." down to an empty string.
    if (result == "/.") {
        return "/";
    }
    if (result.size() >= 2 && result.compare(result.size() - 2, 2, "/.") == 0) {
        result.erase(result.size() - 2);
    }
    if (result != "/" && !result.empty() && result[result.size() - 1] == '/') {
        result.erase(result.size() - 1);
    }
    if (result == "/..") {
        result = "/";
    }
    return result;
}

// A folder that is already there counts as success, also when another process made it first; its
// mode is then left alone.
bool KU_File::makeDir(const std::string &sDirectoryPath, mode_t iFlag)
{
    if (mkdir(sDirectoryPath.c_str(), iFlag) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return isFileExistEx(sDirectoryPath, S_IFDIR);
    }
    return false;
}

// For "/a/b/c" the loop makes "/a" and "/a/b", and the last line makes the full path. Searching
// from index 1 skips the root slash, which would otherwise yield an empty name. Folders made
// before a failure stay.
bool KU_File::makeDirRecursive(const std::string &sDirectoryPath, mode_t iFlag)
{
    std::string path = simplifyDirectory(sDirectoryPath);
    for (std::string::size_type pos = path.find('/', 1); pos != std::string::npos;
         pos = path.find('/', pos + 1)) {
        if (!makeDir(path.substr(0, pos), iFlag)) {
            return false;
        }
    }
    return path.empty() ? false : makeDir(path, iFlag);
}

void KU_File::save2file(const std::string &sFullFileName, const std::string &sFileData)
{
    save2file(sFullFileName, sFileData.data(), sFileData.size());
}

// Returns 0 or -1. The target is truncated on opening, so a failed write does not bring the old
// content back. With length 0, sFileData is not touched and may be null.
int KU_File::save2file(const std::string &sFullFileName, const char *sFileData, size_t length)
{
    FILE *fp = std::fopen(sFullFileName.c_str(), "wb");
    if (fp == nullptr) {
        return -1;
    }
    size_t written = length ? std::fwrite(sFileData, 1, length, fp) : 0;
    // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
    int rc = std::fclose(fp);
    return (written == length && rc == 0) ? 0 : -1;
}

// An unreadable file and an empty one both give an empty string.
std::string KU_File::load2str(const std::string &sFullFileName)
{
    std::ifstream in(sFullFileName.c_str(), std::ios::in | std::ios::binary);
    if (!in) {
        return std::string();
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

long KU_File::getFileSize(const std::string &sFullFileName)
{
    std::ifstream in(sFullFileName.c_str(), std::ios::in | std::ios::binary);
    if (!in) {
        return -1;
    }
    in.seekg(0, std::ios::end);
    return static_cast<long>(in.tellg());
}

// Changes the owner's execute bit only; the group's and others' bits keep their state.
int KU_File::setExecutable(const std::string &sFullFileName, bool canExecutable)
{
    struct stat st;
    if (stat(sFullFileName.c_str(), &st) != 0) {
        return -1;
    }
    mode_t mode = canExecutable ? (st.st_mode | S_IXUSR) : (st.st_mode & ~S_IXUSR);
    return chmod(sFullFileName.c_str(), mode);
}

bool KU_File::canExecutable(const std::string &sFullFileName)
{
    struct stat st;
    if (stat(sFullFileName.c_str(), &st) != 0) {
        return false;
    }
    return (st.st_mode & S_IXUSR) != 0;
}

// readlink adds no terminator, so the string is built from the returned length.
std::string KU_File::getExePath()
{
    char buf[2048];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        throw KU_File_Exception("[KU_File::getExePath] could not get exe path error", errno);
    }
    return std::string(buf, static_cast<size_t>(n));
}

// Names come in descending order because the sorted list is walked from its end: a, b, c with
// iMaxSize 2 gives c, b. A limit of 0 or less means no limit. A failed scan returns 0, like an
// empty result.
size_t KU_File::scanDir(const std::string &sFilePath, std::vector<std::string> &vtMatchFiles,
                        FILE_SELECT f, int iMaxSize)
{
    vtMatchFiles.clear();
    struct dirent64 **list = nullptr;
    int n = scandir64(sFilePath.c_str(), &list, f, alphasort64);
    if (n < 0) {
        return 0;
    }
    // Runs on after the limit is reached, since every entry has to be freed.
    for (int i = n - 1; i >= 0; --i) {
        if (iMaxSize <= 0 || static_cast<int>(vtMatchFiles.size()) < iMaxSize) {
            vtMatchFiles.push_back(list[i]->d_name);
        }
        std::free(list[i]);
    }
    std::free(list);
    return vtMatchFiles.size();
}

// Appends to files without clearing it, and puts a folder before its contents. Linked folders are
// listed but not entered, so link cycles cannot trap the recursion.
void KU_File::listDirectory(const std::string &path, std::vector<std::string> &files,
                            bool bRecursive)
{
    std::vector<std::string> names;
    scanDir(path, names);
    std::string base = simplifyDirectory(path);
    for (const std::string &name : names) {
        if (name == "." || name == "..") {
            continue;
        }
        std::string full = base + "/" + name;
        files.push_back(full);
        if (bRecursive && isFileExist(full, S_IFDIR)) {
            listDirectory(full, files, true);
        }
    }
}

// A link to a folder is removed itself, not what it points to. Without bRecursive a folder goes
// only if it is empty.
int KU_File::removeFile(const std::string &sFullFileName, bool bRecursive)
{
    std::string path = simplifyDirectory(sFullFileName);
    if (isFileExist(path, S_IFDIR)) {
        if (path == "/") {
            return -1;
        }
        if (bRecursive) {
            std::vector<std::string> entries;
            listDirectory(path, entries, false);
            // Results are not checked here: an entry that could not be removed makes the rmdir
            // below fail.
            for (const std::string &entry : entries) {
                removeFile(entry, true);
            }
        }
        return rmdir(path.c_str()) == 0 ? 0 : -1;
    }
    return std::remove(path.c_str()) == 0 ? 0 : -1;
}

// Folders are copied entry by entry and created with 0755; regular files take the source's mode.
// An exception stops the copy and leaves what was already written.
void KU_File::copyFile(const std::string &sExistFile, const std::string &sNewFile, bool bRemove)
{
    if (isFileExist(sExistFile, S_IFDIR)) {
        makeDir(sNewFile, 0755);
        std::vector<std::string> names;
        scanDir(sExistFile, names);
        for (const std::string &name : names) {
            if (name == "." || name == "..") {
                continue;
            }
            copyFile(sExistFile + "/" + name, sNewFile + "/" + name, bRemove);
        }
        return;
    }
    // Removing the old name first makes the copy a new file; otherwise opening it would truncate
    // the existing one, or the target of a link.
    if (bRemove) {
        std::remove(sNewFile.c_str());
    }
    std::ifstream in(sExistFile.c_str(), std::ios::binary);
    if (!in) {
        throw KU_File_Exception("[KU_File::copyFile] error: " + sExistFile, errno);
    }
    std::ofstream out(sNewFile.c_str(), std::ios::binary | std::ios::trunc);
    if (!out) {
        throw KU_File_Exception("[KU_File::copyFile] error: " + sNewFile, errno);
    }
    out << in.rdbuf();
    out.close();
    struct stat st;
    if (stat(sExistFile.c_str(), &st) != 0) {
        throw KU_File_Exception("[KU_File::copyFile] error: " + sExistFile, errno);
    }
    chmod(sNewFile.c_str(), st.st_mode);
}

} // namespace qif
