// Path, directory and whole-file helpers of the kit; stateless.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "util/KU_Exception.h"

namespace qif {

// All members are static and no state is kept between calls. Outcomes are reported in different
// ways, as bool, int, a value or nothing at all, so check the signature before testing a result.
class KU_File {
  public:
    static std::string extractFileName(const std::string &sFullFileName);
    static std::string extractFilePath(const std::string &sFullFileName);
    static std::string extractFileExt(const std::string &sFullFileName);
    static std::string excludeFileExt(const std::string &sFullFileName);
    static std::string replaceFileExt(const std::string &sFullFileName, const std::string &sExt);
    static std::string extractUrlFilePath(const std::string &sUrl);

    // The default type is a regular file; to ask about a folder, pass S_IFDIR.
    static bool isFileExist(const std::string &sFullFileName, mode_t iFileType = S_IFREG);
    static bool isFileExistEx(const std::string &sFullFileName, mode_t iFileType = S_IFREG);
    static bool isAbsolute(const std::string &sFullFileName);
    static std::string simplifyDirectory(const std::string &path);

    // The default flags add up to 0775. A mode handed to mkdir is still cut by the process umask:
    // with 022 it becomes 0755.
    static bool makeDir(const std::string &sDirectoryPath,
                        mode_t iFlag = S_IRWXU | S_IRWXG | S_IROTH | S_IXOTH);
    static bool makeDirRecursive(const std::string &sDirectoryPath,
                                 mode_t iFlag = S_IRWXU | S_IRWXG | S_IROTH | S_IXOTH);

    static void save2file(const std::string &sFullFileName, const std::string &sFileData);
    // The explicit length lets the data hold zero bytes. Without a length, a char pointer goes to
    // the string overload, which stops at the first zero and returns no status.
    static int save2file(const std::string &sFullFileName, const char *sFileData, size_t length);
    static std::string load2str(const std::string &sFullFileName);
    // A long has 32 bits on 32-bit builds, where the largest value is 2147483647.
    static long getFileSize(const std::string &sFullFileName);

    static int setExecutable(const std::string &sFullFileName, bool canExecutable);
    static bool canExecutable(const std::string &sFullFileName);
    static std::string getExePath();

    // Large-file form, so 32-bit builds read directories with 64-bit inode numbers.
    typedef int (*FILE_SELECT)(const struct dirent64 *);
    // The filter is a plain function pointer, so a lambda fits only if it captures nothing.
    static size_t scanDir(const std::string &sFilePath, std::vector<std::string> &vtMatchFiles,
                          FILE_SELECT f = nullptr, int iMaxSize = 0);
    static void listDirectory(const std::string &path, std::vector<std::string> &files,
                              bool bRecursive);
    static int removeFile(const std::string &sFullFileName, bool bRecursive);
    static void copyFile(const std::string &sExistFile, const std::string &sNewFile,
                         bool bRemove = false);
};

} // namespace qif
