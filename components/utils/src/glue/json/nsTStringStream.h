// Standard C++ output and input streams over the platform's strings.
#ifndef json_nsTStringStream_h
#define json_nsTStringStream_h

#include <algorithm>
#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>

#include "nsStringAPI.h"

// nsTStringOutputStreambuf<StringT> owns one string of StringT (nsCString_external or
// nsString_external) and writes into it in place: the put area is the string's own buffer, and
// overflow grows it by the string's own policy (up to the limit), which extends the buffer in
// place, so that every character is written once however long the output grows. A string that cannot grow (its longest length, or the optional limit below) makes
// overflow answer end-of-file, so the stream that owns the buffer sets badbit and the writer
// learns of it; GrowthFailed() then tells it apart from other stream errors. One thread at a time.
template <class StringT>
class nsTStringOutputStreambuf : public std::basic_streambuf<typename StringT::char_type> {
  typedef std::basic_streambuf<typename StringT::char_type> base;

 public:
  typedef typename StringT::char_type char_type;
  typedef typename base::int_type int_type;
  typedef typename base::traits_type traits_type;

  // aInitialLength (at least 1) characters of room; aMaxLength bounds the written text (the
  // string's own maximum by default).
  explicit nsTStringOutputStreambuf(uint32_t aInitialLength, uint32_t aMaxLength = StringT::kMaxLength)
      : mMaxLength(std::min<uint32_t>(aMaxLength, StringT::kMaxLength)) {
    const uint32_t initial = std::max<uint32_t>(1, std::min(aInitialLength, mMaxLength));
    if (mString.SetLength(initial)) {
      mCapacity = initial;
      char_type* begin = mString.BeginWriting();
      this->setp(begin, begin + mCapacity);
    } else {
      mGrowthFailed = true;
    }
  }
  nsTStringOutputStreambuf(const nsTStringOutputStreambuf&) = delete;
  nsTStringOutputStreambuf& operator=(const nsTStringOutputStreambuf&) = delete;
  ~nsTStringOutputStreambuf() override = default;

  // Characters written so far.
  uint32_t WrittenLength() const { return mCapacity - uint32_t(this->epptr() - this->pptr()); }
  // The capacity of the put area, in characters.
  uint32_t Capacity() const { return mCapacity; }
  // Whether a write was refused because the string could not grow.
  bool GrowthFailed() const { return mGrowthFailed; }

  // Appends aLength characters: straight into the put area while it has room (no virtual call),
  // through the stream's own road otherwise. Answers false when the string could not grow.
  bool Append(const char_type* aText, size_t aLength) {
    if (size_t(this->epptr() - this->pptr()) >= aLength) {
      traits_type::copy(this->pptr(), aText, aLength);
      this->pbump(int(aLength));
      return true;
    }
    return this->sputn(aText, std::streamsize(aLength)) == std::streamsize(aLength);
  }
  bool Append(char_type aChar) {
    if (this->pptr() != this->epptr()) {
      *this->pptr() = aChar;
      this->pbump(1);
      return true;
    }
    return !traits_type::eq_int_type(this->sputc(aChar), traits_type::eof());
  }

  // Cuts the string to what was written and copies it into aResult; the buffer can go on being
  // written afterwards.
  void TakeText(typename StringT::self_type& aResult) {
    const uint32_t written = WrittenLength();
    aResult.Assign(mString.BeginReading(), written);
  }
  // Cuts the string to what was written and hands it to aResult without copying; the buffer is
  // then empty and starts again from nothing when written to.
  void MoveTextTo(typename StringT::self_type& aResult) {
    mString.SetLength(WrittenLength());
    aResult.Take(mString);
    mCapacity = 0;
    this->setp(nullptr, nullptr);
  }

 protected:
  int_type overflow(int_type aChar) override {
    if (traits_type::eq_int_type(aChar, traits_type::eof())) return traits_type::not_eof(aChar);
    const uint32_t written = WrittenLength();
    // The string's own growth policy decides the new room, and the put area takes all of it.
    if (written >= mMaxLength || !mString.SetCapacity(written + 1)) {
      mGrowthFailed = true;
      return traits_type::eof();
    }
    const uint32_t newCapacity = std::min(mString.Capacity(), mMaxLength);
    if (newCapacity <= written || !mString.SetLength(newCapacity)) {
      mGrowthFailed = true;
      return traits_type::eof();
    }
    char_type* begin = mString.BeginWriting();
    begin[written] = traits_type::to_char_type(aChar);
    mCapacity = newCapacity;
    this->setp(begin + written + 1, begin + mCapacity);
    return aChar;
  }

 private:
  StringT mString;
  uint32_t mCapacity = 0;
  const uint32_t mMaxLength;
  bool mGrowthFailed = false;
};

// nsTStringOstream<StringT>: a std::basic_ostream writing into its own nsTStringOutputStreambuf.
// Its callers build texts with it (the JSON writer with 1024 characters of first room, others
// with 64) and take the result with TakeText. One thread at a time.
template <class StringT>
class nsTStringOstream : public std::basic_ostream<typename StringT::char_type> {
  typedef std::basic_ostream<typename StringT::char_type> base;

 public:
  explicit nsTStringOstream(uint32_t aInitialLength, uint32_t aMaxLength = StringT::kMaxLength)
      : base(nullptr), mBuf(aInitialLength, aMaxLength) {
    this->init(&mBuf);
  }
  nsTStringOstream(const nsTStringOstream&) = delete;
  nsTStringOstream& operator=(const nsTStringOstream&) = delete;

  nsTStringOutputStreambuf<StringT>& Buffer() { return mBuf; }
  // The text written so far, replacing aResult.
  void TakeText(typename StringT::self_type& aResult) { mBuf.TakeText(aResult); }

 private:
  nsTStringOutputStreambuf<StringT> mBuf;
};

// nsTStringInputStreambuf<StringT>: a get area over a string's characters, set once; nothing is
// copied, so the string must outlive the buffer and stay unchanged while it is read.
template <class StringT>
class nsTStringInputStreambuf : public std::basic_streambuf<typename StringT::char_type> {
 public:
  typedef typename StringT::char_type char_type;

  explicit nsTStringInputStreambuf(const typename StringT::self_type& aString) {
    char_type* begin = const_cast<char_type*>(aString.BeginReading());
    this->setg(begin, begin, begin + aString.Length());
  }
  nsTStringInputStreambuf(const nsTStringInputStreambuf&) = delete;
  nsTStringInputStreambuf& operator=(const nsTStringInputStreambuf&) = delete;
};

// nsTStringIstream<StringT>: a std::basic_istream over a string, read in place (see above). One
// thread at a time.
template <class StringT>
class nsTStringIstream : public std::basic_istream<typename StringT::char_type> {
  typedef std::basic_istream<typename StringT::char_type> base;

 public:
  explicit nsTStringIstream(const typename StringT::self_type& aString) : base(nullptr), mBuf(aString) {
    this->init(&mBuf);
  }
  nsTStringIstream(const nsTStringIstream&) = delete;
  nsTStringIstream& operator=(const nsTStringIstream&) = delete;

 private:
  nsTStringInputStreambuf<StringT> mBuf;
};

#endif
