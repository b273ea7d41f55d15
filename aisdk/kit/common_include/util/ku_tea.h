// TEA with 16 rounds, and the chained mode with random filler and a zero
// check that the account cache and the push payloads use. Keys are 16 bytes.
#pragma once

#include <string>
#include <vector>

extern "C" {

void TeaEncryptECB(const unsigned char *pInBuf, const unsigned char *pKey, unsigned char *pOutBuf);
void TeaDecryptECB(const unsigned char *pInBuf, const unsigned char *pKey, unsigned char *pOutBuf);

// The output area must hold ux_symmetry_encrypt2_len(nInBufLen) bytes.
void ux_symmetry_encrypt2(const unsigned char *pInBuf, int nInBufLen, const unsigned char *pKey,
                          unsigned char *pOutBuf, int *pOutBufLen);
// *pOutBufLen: in, the area size; out, the message length.
bool ux_symmetry_decrypt2(const unsigned char *pInBuf, int nInBufLen, const unsigned char *pKey,
                          unsigned char *pOutBuf, int *pOutBufLen);
void ux_symmetry_encrypt(const unsigned char *pInBuf, int nInBufLen, const unsigned char *pKey,
                         unsigned char *pOutBuf, int *pOutBufLen);
bool ux_symmetry_decrypt(const unsigned char *pInBuf, int nInBufLen, const unsigned char *pKey,
                         unsigned char *pOutBuf, int *pOutBufLen);
int ux_symmetry_encrypt2_len(int nInBufLen);
int zq_symmetry_encrypt3_len(int nInBufLen);

void _4bytesEncryptAFrame(short *v, short *k);
void _4bytesDecryptAFrame(short *v, short *k);
}

class ZQTeaHelper {
  public:
    static const size_t kKeyLength = 16;

    // A key as a deployment writes it in a configuration file: exactly 16
    // printable ASCII characters.
    static bool isPrintableKey(const std::string &key);

    // 1 with out = ciphertext; 0 (out untouched) for a key under 16 bytes.
    static int TeaEncrypt(const std::string &key, const char *data, int len, std::string &out);
    static int TeaEncrypt(const std::string &key, const char *data, int len,
                          std::vector<char> &out);
    // True with out = message; false leaves out as it was. data may alias out.
    static bool TeaDecrypt(const std::string &key, const char *data, int len, std::string &out);
    static bool TeaDecrypt(const std::string &key, const char *data, int len,
                           std::vector<char> &out);
};
