// Key-pair generation: RSA, DSA (domain parameters from a PQG file, built in or made by NSS) and
// elliptic-curve keys on a named curve.
#include "nsCertUtilInternal.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <prio.h>
#include <secasn1.h>
#include <secerr.h>
#include <secoid.h>


namespace nsCertUtil {

namespace {

// A PQG file larger than this holds no sensible list of domain parameter sets; refusing it keeps
// the read bounded.
constexpr PRInt64 kMaxPQGFileSize = 1 << 20;

struct CurveName {
  const char* mName;
  SECOidTag mCurve;
};

// Names of the curves a key can be asked for, in lookup order; several names share a curve.
constexpr CurveName kCurveNames[] = {
    {"sect163k1", SEC_OID_SECG_EC_SECT163K1},   {"nistk163", SEC_OID_SECG_EC_SECT163K1},
    {"sect163r1", SEC_OID_SECG_EC_SECT163R1},   {"sect163r2", SEC_OID_SECG_EC_SECT163R2},
    {"nistb163", SEC_OID_SECG_EC_SECT163R2},    {"sect193r1", SEC_OID_SECG_EC_SECT193R1},
    {"sect193r2", SEC_OID_SECG_EC_SECT193R2},   {"sect233k1", SEC_OID_SECG_EC_SECT233K1},
    {"nistk233", SEC_OID_SECG_EC_SECT233K1},    {"sect233r1", SEC_OID_SECG_EC_SECT233R1},
    {"nistb233", SEC_OID_SECG_EC_SECT233R1},    {"sect239k1", SEC_OID_SECG_EC_SECT239K1},
    {"sect283k1", SEC_OID_SECG_EC_SECT283K1},   {"nistk283", SEC_OID_SECG_EC_SECT283K1},
    {"sect283r1", SEC_OID_SECG_EC_SECT283R1},   {"nistb283", SEC_OID_SECG_EC_SECT283R1},
    {"sect409k1", SEC_OID_SECG_EC_SECT409K1},   {"nistk409", SEC_OID_SECG_EC_SECT409K1},
    {"sect409r1", SEC_OID_SECG_EC_SECT409R1},   {"nistb409", SEC_OID_SECG_EC_SECT409R1},
    {"sect571k1", SEC_OID_SECG_EC_SECT571K1},   {"nistk571", SEC_OID_SECG_EC_SECT571K1},
    {"sect571r1", SEC_OID_SECG_EC_SECT571R1},   {"nistb571", SEC_OID_SECG_EC_SECT571R1},
    {"secp160k1", SEC_OID_SECG_EC_SECP160K1},   {"secp160r1", SEC_OID_SECG_EC_SECP160R1},
    {"secp160r2", SEC_OID_SECG_EC_SECP160R2},   {"secp192k1", SEC_OID_SECG_EC_SECP192K1},
    {"secp192r1", SEC_OID_SECG_EC_SECP192R1},   {"nistp192", SEC_OID_SECG_EC_SECP192R1},
    {"secp224k1", SEC_OID_SECG_EC_SECP224K1},   {"secp224r1", SEC_OID_SECG_EC_SECP224R1},
    {"nistp224", SEC_OID_SECG_EC_SECP224R1},    {"secp256k1", SEC_OID_SECG_EC_SECP256K1},
    {"secp256r1", SEC_OID_SECG_EC_SECP256R1},   {"nistp256", SEC_OID_SECG_EC_SECP256R1},
    {"secp384r1", SEC_OID_SECG_EC_SECP384R1},   {"nistp384", SEC_OID_SECG_EC_SECP384R1},
    {"secp521r1", SEC_OID_SECG_EC_SECP521R1},   {"nistp521", SEC_OID_SECG_EC_SECP521R1},
    {"prime192v1", SEC_OID_ANSIX962_EC_PRIME192V1}, {"prime192v2", SEC_OID_ANSIX962_EC_PRIME192V2},
    {"prime192v3", SEC_OID_ANSIX962_EC_PRIME192V3}, {"prime239v1", SEC_OID_ANSIX962_EC_PRIME239V1},
    {"prime239v2", SEC_OID_ANSIX962_EC_PRIME239V2}, {"prime239v3", SEC_OID_ANSIX962_EC_PRIME239V3},
    {"c2pnb163v1", SEC_OID_ANSIX962_EC_C2PNB163V1}, {"c2pnb163v2", SEC_OID_ANSIX962_EC_C2PNB163V2},
    {"c2pnb163v3", SEC_OID_ANSIX962_EC_C2PNB163V3}, {"c2pnb176v1", SEC_OID_ANSIX962_EC_C2PNB176V1},
    {"c2tnb191v1", SEC_OID_ANSIX962_EC_C2TNB191V1}, {"c2tnb191v2", SEC_OID_ANSIX962_EC_C2TNB191V2},
    {"c2tnb191v3", SEC_OID_ANSIX962_EC_C2TNB191V3}, {"c2onb191v4", SEC_OID_ANSIX962_EC_C2ONB191V4},
    {"c2onb191v5", SEC_OID_ANSIX962_EC_C2ONB191V5}, {"c2pnb208w1", SEC_OID_ANSIX962_EC_C2PNB208W1},
    {"c2tnb239v1", SEC_OID_ANSIX962_EC_C2TNB239V1}, {"c2tnb239v2", SEC_OID_ANSIX962_EC_C2TNB239V2},
    {"c2tnb239v3", SEC_OID_ANSIX962_EC_C2TNB239V3}, {"c2onb239v4", SEC_OID_ANSIX962_EC_C2ONB239V4},
    {"c2onb239v5", SEC_OID_ANSIX962_EC_C2ONB239V5}, {"c2pnb272w1", SEC_OID_ANSIX962_EC_C2PNB272W1},
    {"c2pnb304w1", SEC_OID_ANSIX962_EC_C2PNB304W1}, {"c2tnb359v1", SEC_OID_ANSIX962_EC_C2TNB359V1},
    {"c2pnb368w1", SEC_OID_ANSIX962_EC_C2PNB368W1}, {"c2tnb431r1", SEC_OID_ANSIX962_EC_C2TNB431R1},
    {"secp112r1", SEC_OID_SECG_EC_SECP112R1},   {"secp112r2", SEC_OID_SECG_EC_SECP112R2},
    {"secp128r1", SEC_OID_SECG_EC_SECP128R1},   {"secp128r2", SEC_OID_SECG_EC_SECP128R2},
    {"sect113r1", SEC_OID_SECG_EC_SECT113R1},   {"sect113r2", SEC_OID_SECG_EC_SECT113R2},
    {"sect131r1", SEC_OID_SECG_EC_SECT131R1},   {"sect131r2", SEC_OID_SECG_EC_SECT131R2},
};
static_assert(sizeof(kCurveNames) / sizeof(kCurveNames[0]) == 74);

// The 1024-bit group with a 160-bit prime-order subgroup published in RFC 5114, section 2.1.
constexpr unsigned char kBuiltInPrime[] = {
    0xb1, 0x0b, 0x8f, 0x96, 0xa0, 0x80, 0xe0, 0x1d, 0xde, 0x92, 0xde, 0x5e,
    0xae, 0x5d, 0x54, 0xec, 0x52, 0xc9, 0x9f, 0xbc, 0xfb, 0x06, 0xa3, 0xc6,
    0x9a, 0x6a, 0x9d, 0xca, 0x52, 0xd2, 0x3b, 0x61, 0x60, 0x73, 0xe2, 0x86,
    0x75, 0xa2, 0x3d, 0x18, 0x98, 0x38, 0xef, 0x1e, 0x2e, 0xe6, 0x52, 0xc0,
    0x13, 0xec, 0xb4, 0xae, 0xa9, 0x06, 0x11, 0x23, 0x24, 0x97, 0x5c, 0x3c,
    0xd4, 0x9b, 0x83, 0xbf, 0xac, 0xcb, 0xdd, 0x7d, 0x90, 0xc4, 0xbd, 0x70,
    0x98, 0x48, 0x8e, 0x9c, 0x21, 0x9a, 0x73, 0x72, 0x4e, 0xff, 0xd6, 0xfa,
    0xe5, 0x64, 0x47, 0x38, 0xfa, 0xa3, 0x1a, 0x4f, 0xf5, 0x5b, 0xcc, 0xc0,
    0xa1, 0x51, 0xaf, 0x5f, 0x0d, 0xc8, 0xb4, 0xbd, 0x45, 0xbf, 0x37, 0xdf,
    0x36, 0x5c, 0x1a, 0x65, 0xe6, 0x8c, 0xfd, 0xa7, 0x6d, 0x4d, 0xa7, 0x08,
    0xdf, 0x1f, 0xb2, 0xbc, 0x2e, 0x4a, 0x43, 0x71,
};
constexpr unsigned char kBuiltInSubPrime[] = {
    0xf5, 0x18, 0xaa, 0x87, 0x81, 0xa8, 0xdf, 0x27, 0x8a, 0xba, 0x4e, 0x7d,
    0x64, 0xb7, 0xcb, 0x9d, 0x49, 0x46, 0x23, 0x53,
};
constexpr unsigned char kBuiltInBase[] = {
    0xa4, 0xd1, 0xcb, 0xd5, 0xc3, 0xfd, 0x34, 0x12, 0x67, 0x65, 0xa4, 0x42,
    0xef, 0xb9, 0x99, 0x05, 0xf8, 0x10, 0x4d, 0xd2, 0x58, 0xac, 0x50, 0x7f,
    0xd6, 0x40, 0x6c, 0xff, 0x14, 0x26, 0x6d, 0x31, 0x26, 0x6f, 0xea, 0x1e,
    0x5c, 0x41, 0x56, 0x4b, 0x77, 0x7e, 0x69, 0x0f, 0x55, 0x04, 0xf2, 0x13,
    0x16, 0x02, 0x17, 0xb4, 0xb0, 0x1b, 0x88, 0x6a, 0x5e, 0x91, 0x54, 0x7f,
    0x9e, 0x27, 0x49, 0xf4, 0xd7, 0xfb, 0xd7, 0xd3, 0xb9, 0xa9, 0x2e, 0xe1,
    0x90, 0x9d, 0x0d, 0x22, 0x63, 0xf8, 0x0a, 0x76, 0xa6, 0xa2, 0x4c, 0x08,
    0x7a, 0x09, 0x1f, 0x53, 0x1d, 0xbf, 0x0a, 0x01, 0x69, 0xb6, 0xa2, 0x8a,
    0xd6, 0x62, 0xa4, 0xd1, 0x8e, 0x73, 0xaf, 0xa3, 0x2d, 0x77, 0x9d, 0x59,
    0x18, 0xd0, 0x8b, 0xc8, 0x85, 0x8f, 0x4d, 0xce, 0xf9, 0x7c, 0x2a, 0x24,
    0x85, 0x5e, 0x6e, 0xeb, 0x22, 0xb3, 0xb2, 0xe5,
};

// SEQUENCE { INTEGER p, INTEGER q, INTEGER g }, the DER form of one set of a PQG file.
const SEC_ASN1Template kPQGParamsTemplate[] = {
    {SEC_ASN1_SEQUENCE, 0, nullptr, sizeof(SECKEYPQGParams)},
    {SEC_ASN1_INTEGER, offsetof(SECKEYPQGParams, prime), nullptr, 0},
    {SEC_ASN1_INTEGER, offsetof(SECKEYPQGParams, subPrime), nullptr, 0},
    {SEC_ASN1_INTEGER, offsetof(SECKEYPQGParams, base), nullptr, 0},
    {0, 0, nullptr, 0},
};

// 8 × the prime's byte length without its leading zero bytes.
int PrimeBits(const SECItem& aPrime) {
  unsigned start = 0;
  while (start < aPrime.len && aPrime.data[start] == 0) ++start;
  return int(8 * (aPrime.len - start));
}

void StripLeadingZeros(SECItem& aNumber) {
  while (aNumber.len > 1 && aNumber.data[0] == 0) {
    ++aNumber.data;
    --aNumber.len;
  }
}

UniquePQGParams MakePQGParams(const unsigned char* aPrime, unsigned aPrimeLen, const unsigned char* aSubPrime,
                              unsigned aSubPrimeLen, const unsigned char* aBase, unsigned aBaseLen) {
  SECItem prime = {siUnsignedInteger, const_cast<unsigned char*>(aPrime), aPrimeLen};
  SECItem subPrime = {siUnsignedInteger, const_cast<unsigned char*>(aSubPrime), aSubPrimeLen};
  SECItem base = {siUnsignedInteger, const_cast<unsigned char*>(aBase), aBaseLen};
  return UniquePQGParams(PK11_PQG_NewParams(&prime, &subPrime, &base));
}

// Domain parameters of aSize bits made by NSS; null for a size NSS does not make.
UniquePQGParams GeneratePQGParams(int aSize) {
  if (aSize <= 0) {
    PORT_SetError(SEC_ERROR_INVALID_ARGS);
    return nullptr;
  }
  PQGParams* params = nullptr;
  PQGVerify* verify = nullptr;
  // The seed length must lie within [20, L/16] for L above 1024 and [20, 256] below.
  const unsigned seedBytes = aSize > 1024 ? 32 : 20;
  const SECStatus rv = PK11_PQG_ParamGenV2(unsigned(aSize), 0, seedBytes, &params, &verify);
  UniquePQGParams owned(params);
  UniquePQGVerify ownedVerify(verify);
  if (rv != SECSuccess || !owned || PrimeBits(owned->prime) != aSize) return nullptr;
  return owned;
}

}  // namespace

UniquePQGParams BuiltInPQGParams() {
  return MakePQGParams(kBuiltInPrime, sizeof(kBuiltInPrime), kBuiltInSubPrime, sizeof(kBuiltInSubPrime),
                       kBuiltInBase, sizeof(kBuiltInBase));
}

UniqueSECItem CurveParamsFromName(const char* aName) {
  const CurveName* found = nullptr;
  if (aName) {
    for (const CurveName& row : kCurveNames) {
      if (strcmp(row.mName, aName) == 0) {
        found = &row;
        break;
      }
    }
  }
  if (!found) {
    fprintf(stderr, "Unrecognized elliptic curve %s\n", aName ? aName : "(null)");
    PORT_SetError(SEC_ERROR_UNSUPPORTED_ELLIPTIC_CURVE);
    return nullptr;
  }
  SECOidData* oid = SECOID_FindOIDByTag(found->mCurve);
  // One length byte is all the encoding has room for.
  if (!oid || oid->oid.len == 0 || oid->oid.len > 127) {
    PORT_SetError(SEC_ERROR_UNSUPPORTED_ELLIPTIC_CURVE);
    return nullptr;
  }
  UniqueSECItem params(SECITEM_AllocItem(nullptr, nullptr, oid->oid.len + 2));
  if (!params) return nullptr;
  params->data[0] = SEC_ASN1_OBJECT_ID;
  params->data[1] = static_cast<unsigned char>(oid->oid.len);
  memcpy(params->data + 2, oid->oid.data, oid->oid.len);
  return params;
}

bool ReadPQGFile(const char* aPath, std::string& aText) {
  PRFileDesc* file = aPath ? PR_Open(aPath, PR_RDONLY, 0) : nullptr;
  if (!file) {
    CERTUTIL_ERROR("Failed to open PQG file %s", aPath ? aPath : "(null)");
    return false;
  }
  PRFileInfo64 info;
  bool ok = PR_GetOpenFileInfo64(file, &info) == PR_SUCCESS && info.type == PR_FILE_FILE &&
            info.size >= 0 && info.size <= kMaxPQGFileSize;
  std::string text;
  if (ok) {
    text.resize(size_t(info.size));
    size_t done = 0;
    while (done < text.size()) {
      const PRInt32 got = PR_Read(file, text.data() + done, PRInt32(text.size() - done));
      if (got <= 0) break;
      done += size_t(got);
    }
    if (done != text.size()) {
      PORT_SetError(SEC_ERROR_IO);
      ok = false;
    }
  }
  PR_Close(file);
  if (!ok) {
    CERTUTIL_ERROR("Failed to read PQG file %s", aPath);
    return false;
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  aText = std::move(text);
  return true;
}

UniquePQGParams FindPQGParams(int aSize, const char* aPath) {
  std::string text;
  if (!ReadPQGFile(aPath, text)) return nullptr;
  const std::string_view all(text);
  size_t start = 0;
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string_view::npos) comma = all.size();
    const std::string_view candidate = all.substr(start, comma - start);
    start = comma + 1;

    UniqueSECItem der(NSSBase64_DecodeBuffer(nullptr, nullptr, candidate.data(), unsigned(candidate.size())));
    if (!der) continue;
    UniquePLArenaPool arena(PORT_NewArena(DER_DEFAULT_CHUNKSIZE));
    if (!arena) return nullptr;
    SECKEYPQGParams params;
    memset(&params, 0, sizeof(params));
    if (SEC_QuickDERDecodeItem(arena.get(), &params, kPQGParamsTemplate, der.get()) != SECSuccess) continue;
    if (PrimeBits(params.prime) != aSize) continue;
    // DER keeps a sign byte in front of a number whose top bit is set; the token wants the bare
    // magnitude.
    StripLeadingZeros(params.prime);
    StripLeadingZeros(params.subPrime);
    StripLeadingZeros(params.base);
    return UniquePQGParams(PK11_PQG_NewParams(&params.prime, &params.subPrime, &params.base));
  }
  return nullptr;
}

std::unique_ptr<SECKEYPrivateKey> GeneratePrivateKey(KeyType aKeyType, std::unique_ptr<PK11SlotInfo>& aSlot,
                                                     int aSize, unsigned long aPublicExponent,
                                                     const char* aNoise, SECKEYPublicKey** aPublicKey,
                                                     const char* aPqgFileOrCurve, secuPWData* aPasswordData) {
  if (!aSlot || !aPublicKey) return nullptr;
  if (PK11_Authenticate(aSlot.get(), PR_TRUE, nullptr) != SECSuccess) return nullptr;

  PK11RSAGenParams rsaParams;
  UniquePQGParams dsaParams;
  UniqueSECItem ecParams;
  void* params = nullptr;
  CK_MECHANISM_TYPE mechanism;
  switch (aKeyType) {
    case rsaKey:
      rsaParams.keySizeInBits = aSize;
      rsaParams.pe = aPublicExponent;
      params = &rsaParams;
      mechanism = CKM_RSA_PKCS_KEY_PAIR_GEN;
      break;
    case dsaKey:
      if (aPqgFileOrCurve) {
        dsaParams = FindPQGParams(aSize, aPqgFileOrCurve);
      } else if (aSize == 1024) {
        dsaParams = BuiltInPQGParams();
      } else {
        // The built-in set is 1024 bits; any other size gets parameters of its own size.
        dsaParams = GeneratePQGParams(aSize);
      }
      if (!dsaParams) return nullptr;
      params = dsaParams.get();
      mechanism = CKM_DSA_KEY_PAIR_GEN;
      break;
    case ecKey:
      ecParams = CurveParamsFromName(aPqgFileOrCurve);
      if (!ecParams) return nullptr;
      params = ecParams.get();
      mechanism = CKM_EC_KEY_PAIR_GEN;
      break;
    default:
      PORT_SetError(SEC_ERROR_INVALID_ARGS);
      return nullptr;
  }

  CERTUTIL_DEBUG("Generating key. This may take a few moments...");
  return std::unique_ptr<SECKEYPrivateKey>(
      PK11_GenerateKeyPair(aSlot.get(), mechanism, params, aPublicKey, PR_TRUE, PR_TRUE, nullptr));
}

}  // namespace nsCertUtil
