// Helpers shared by the zip area: failure lines, result codes, name checks and patterns.
#include "nsZipUtils.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "nsLogSink.h"

void NS_ZipLogFailureAt(const char* aFile, int aLine, const char* aFunction, std::string_view aWhat, nsresult aRv) {
  NS_LogFailureWithCode("zip", aFile, aLine, aFunction, aWhat, aRv);
}

void NS_ZipLogDebugAt(const char* aFile, int aLine, const char* aFunction, std::string_view aWhat) {
  if (NS_LogIsEnabled(nsLogLevel::Debug)) NS_LogWrite(nsLogLevel::Debug, "zip", aWhat, aFile, aFunction, aLine);
}


nsresult NS_ZipErrorCodeToResult(int aZipError, int aSystemError) {
  switch (aZipError) {
    case ZIP_ER_OK:
      return NS_OK;
    case ZIP_ER_NOENT:
    case ZIP_ER_DELETED:
      return NS_ERROR_FILE_TARGET_DOES_NOT_EXIST;
    case ZIP_ER_EXISTS:
      return NS_ERROR_FILE_ALREADY_EXISTS;
    case ZIP_ER_MEMORY:
      return NS_ERROR_OUT_OF_MEMORY;
    case ZIP_ER_INVAL:
      return NS_ERROR_INVALID_ARG;
    case ZIP_ER_RDONLY:
      return NS_ERROR_FILE_READ_ONLY;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_OPNOTSUPP:
      return NS_ERROR_NOT_IMPLEMENTED;
    case ZIP_ER_CRC:
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_ZLIB:
      return NS_ERROR_FILE_CORRUPTED;
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_WRITE:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_CLOSE:
    case ZIP_ER_RENAME:
    case ZIP_ER_REMOVE:
    case ZIP_ER_TMPOPEN:
      return aSystemError ? NS_ErrorForErrno(aSystemError) : NS_ERROR_FAILURE;
    default:
      return NS_ERROR_FAILURE;
  }
}

nsresult NS_ZipErrorToResult(zip_error_t* aError) {
  if (!aError) return NS_ERROR_FAILURE;
  int system = zip_error_system_type(aError) == ZIP_ET_SYS ? zip_error_code_system(aError) : 0;
  nsresult rv = NS_ZipErrorCodeToResult(zip_error_code_zip(aError), system);
  return NS_SUCCEEDED(rv) ? NS_ERROR_FAILURE : rv;
}

bool NS_ZipIsValidUTF8(std::string_view aText) {
  size_t i = 0;
  const size_t n = aText.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(aText[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(aText[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += extra + 1;
  }
  return true;
}

bool NS_ZipEntryNameIsSafe(std::string_view aName) {
  if (aName.empty() || aName.front() == '/') return false;
  if (aName.find('\0') != std::string_view::npos || aName.find('\\') != std::string_view::npos) return false;
  if (!NS_ZipIsValidUTF8(aName)) return false;
  // "C:" or "C:name": a drive on systems that have them.
  if (aName.size() >= 2 && aName[1] == ':' &&
      ((aName[0] >= 'A' && aName[0] <= 'Z') || (aName[0] >= 'a' && aName[0] <= 'z'))) {
    return false;
  }
  size_t start = 0;
  while (start < aName.size()) {
    size_t slash = aName.find('/', start);
    size_t end = slash == std::string_view::npos ? aName.size() : slash;
    std::string_view segment = aName.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;  // a final "/" ends the loop with start == size
  }
  return true;
}

namespace {

// Code points of a UTF-8 text; bytes that are not UTF-8 count as one code point each.
std::vector<uint32_t> Decode(std::string_view aText) {
  std::vector<uint32_t> out;
  out.reserve(aText.size());
  size_t i = 0;
  while (i < aText.size()) {
    unsigned char c = static_cast<unsigned char>(aText[i]);
    size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra && i + extra < aText.size()) {
      uint32_t cp = c & (0x3F >> extra);
      bool ok = true;
      for (size_t k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(aText[i + k]);
        if ((cc & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (cc & 0x3F);
      }
      if (ok) {
        out.push_back(cp);
        i += extra + 1;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

struct Token {
  enum Kind { kLiteral, kAny, kStar, kSet } mKind = kLiteral;
  uint32_t mChar = 0;
  bool mNegated = false;
  std::vector<std::pair<uint32_t, uint32_t>> mRanges;

  bool Matches(uint32_t aChar) const {
    switch (mKind) {
      case kLiteral:
        return aChar == mChar;
      case kAny:
        return true;
      case kSet: {
        bool in = false;
        for (const auto& r : mRanges) {
          if (aChar >= r.first && aChar <= r.second) {
            in = true;
            break;
          }
        }
        return in != mNegated;
      }
      case kStar:
        return false;
    }
    return false;
  }
};

bool Tokenize(std::string_view aPattern, std::vector<Token>* aTokens) {
  std::vector<uint32_t> p = Decode(aPattern);
  size_t i = 0;
  while (i < p.size()) {
    Token t;
    t.mKind = Token::kLiteral;
    uint32_t c = p[i];
    if (c == '*') {
      t.mKind = Token::kStar;
      ++i;
      // Runs of stars are one star: it keeps the matcher linear in the pattern length.
      while (i < p.size() && p[i] == '*') ++i;
    } else if (c == '?') {
      t.mKind = Token::kAny;
      ++i;
    } else if (c == '\\') {
      if (i + 1 >= p.size()) return false;
      t.mChar = p[i + 1];
      i += 2;
    } else if (c == '[') {
      t.mKind = Token::kSet;
      ++i;
      if (i < p.size() && (p[i] == '^' || p[i] == '!')) {
        t.mNegated = true;
        ++i;
      }
      bool first = true;
      bool closed = false;
      while (i < p.size()) {
        if (p[i] == ']' && !first) {
          closed = true;
          ++i;
          break;
        }
        uint32_t lo = p[i];
        if (lo == '\\') {
          if (i + 1 >= p.size()) return false;
          lo = p[++i];
        }
        ++i;
        uint32_t hi = lo;
        if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
          hi = p[i + 1];
          if (hi == '\\') {
            if (i + 2 >= p.size()) return false;
            hi = p[i + 2];
            ++i;
          }
          i += 2;
          if (hi < lo) return false;
        }
        t.mRanges.emplace_back(lo, hi);
        first = false;
      }
      if (!closed) return false;
    } else {
      t.mChar = c;
      ++i;
    }
    aTokens->push_back(std::move(t));
  }
  return true;
}

}  // namespace

bool NS_ZipPatternIsValid(std::string_view aPattern) {
  std::vector<Token> tokens;
  return Tokenize(aPattern, &tokens);
}

int NS_ZipMatchPattern(std::string_view aPattern, std::string_view aName) {
  std::vector<Token> tokens;
  if (!Tokenize(aPattern, &tokens)) return -1;
  std::vector<uint32_t> s = Decode(aName);
  // Greedy matching with one back-track point: the last star seen. Every token other than a
  // star consumes exactly one character, so retrying from the last star is enough.
  size_t ti = 0, si = 0;
  size_t starToken = SIZE_MAX, starChar = 0;
  while (si < s.size()) {
    if (ti < tokens.size() && tokens[ti].mKind == Token::kStar) {
      starToken = ti++;
      starChar = si;
    } else if (ti < tokens.size() && tokens[ti].Matches(s[si])) {
      ++ti;
      ++si;
    } else if (starToken != SIZE_MAX) {
      ti = starToken + 1;
      si = ++starChar;
    } else {
      return 0;
    }
  }
  while (ti < tokens.size() && tokens[ti].mKind == Token::kStar) ++ti;
  return ti == tokens.size() ? 1 : 0;
}

time_t NS_ZipClampToDosRange(PRTime aTime) {
  auto local = [](int aYear, int aMonth, int aDay, int aHour, int aMin, int aSec) {
    struct tm tm = {};
    tm.tm_year = aYear - 1900;
    tm.tm_mon = aMonth - 1;
    tm.tm_mday = aDay;
    tm.tm_hour = aHour;
    tm.tm_min = aMin;
    tm.tm_sec = aSec;
    tm.tm_isdst = -1;
    return mktime(&tm);
  };
  const time_t lo = local(1980, 1, 1, 0, 0, 0);
  const time_t hi = local(2107, 12, 31, 23, 59, 58);
  // Floor division: a time before 1970 must not round towards zero into a later second.
  int64_t seconds = aTime / 1000000;
  if (aTime % 1000000 < 0) --seconds;
  if (seconds < int64_t(lo)) return lo;
  if (seconds > int64_t(hi)) return hi;
  return time_t(seconds);
}

std::string NS_ZipSiblingTempPath(const std::string& aPath, const char* aSuffix) {
  static thread_local std::mt19937_64 sRandom{std::random_device{}()};
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), ".%012llx", static_cast<unsigned long long>(sRandom() & 0xFFFFFFFFFFFFull));
  return aPath + buffer + (aSuffix ? aSuffix : "");
}

nsresult NS_ZipSyncParentDir(const std::string& aPath) {
  size_t slash = aPath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : aPath.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return NS_ErrorForErrno(errno);
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  // Some file systems cannot sync a folder (EINVAL); the rename itself has still happened.
  if (rc != 0 && err != EINVAL) return NS_ErrorForErrno(err);
  return NS_OK;
}
